// invocation.h -- a grinprobe command line, read and checked: the command,
// the plug-in, the profile and each command's settings.
#ifndef GRINPROBE_INVOCATION_H
#define GRINPROBE_INVOCATION_H

#include <array>
#include <string>
#include <vector>

#include "bench.h"
#include "check.h"
#include "format.h"
#include "trace_command.h"

namespace grin {

enum class Command { none, info, eval, check, trace, bench };

// The sample profile every command uses unless told otherwise: a ball of
// radius 2 about (0, 0, 2) has n = 1.6 at its centre and 1.5 at its surface.
inline constexpr double sample_n0 = 1.6;
inline constexpr std::array<double, 5> sample_coef = {0, -0.025, 0, 0, 0.5};

struct EvalSettings {
    std::vector<std::array<double, 3>> points; // from --point, in order
    std::string points_file;                   // --points FILE; "-" is standard input
};

// A command line, read and checked.
struct Invocation {
    Command command = Command::none;
    bool help = false;    // --help: print the help of `command` (or of the program)
    bool version = false; // --version
    std::string plugin;
    double n0 = sample_n0;
    std::array<double, 5> coef = sample_coef;
    Format format = Format::text;
    EvalSettings eval;
    CheckSettings check;
    TraceSettings trace; // its n0, coef and format copied from above
    BenchSettings bench;
};

} // namespace grin

#endif
