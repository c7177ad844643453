// invocation.h -- a grinprobe command line, read and checked: the command,
// the plug-in, the profile and each command's settings.  The command line
// (cli/) fills it; the commands and the worker take it as it is.
#ifndef GRINPROBE_INVOCATION_H
#define GRINPROBE_INVOCATION_H

#include <string>

#include "bench_command.h"
#include "check.h"
#include "design_command.h"
#include "eval_command.h"
#include "fit_command.h"
#include "focus_command.h"
#include "image_command.h"
#include "format.h"
#include "profile.h"
#include "tolerance_command.h"
#include "trace_command.h"

namespace grin {

enum class Command { none, info, eval, check, trace, focus, image, bench, fit, tolerance, design };

// The command's name on the command line: "info", "eval", ...; "" for none
// (command_table.cpp).
const char *command_name(Command command);

// A command line, read and checked.
struct Invocation {
    Command command = Command::none;
    bool help = false;    // --help: print the help of `command` (or of the program)
    bool version = false; // --version
    std::string plugin;
    Profile profile = sample_profile;
    Format format = Format::text;
    double timeout = 10; // --timeout: seconds one call into the plug-in may take; 0 = no limit
    EvalSettings eval;
    CheckSettings check;
    TraceSettings trace;
    FocusSettings focus;
    ImageSettings image;
    BenchSettings bench;
    FitSettings fit;
    DesignSettings design;
    ToleranceSettings tolerance;
};

} // namespace grin

#endif
