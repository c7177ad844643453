// cli.h -- grinprobe's command line: what it accepts, how it answers.
//
// parse_command_line turns the arguments into an Invocation with every
// value read and checked, or throws UsageError; run_cli does the whole job
// of the program on given streams, so the tests can drive it in-process.
#ifndef GRINPROBE_CLI_H
#define GRINPROBE_CLI_H

#include <array>
#include <cstdint>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench.h"
#include "check.h"
#include "format.h"
#include "trace_command.h"

namespace grin {

// The process's exit status.
enum class ExitCode : int {
    ok = 0,      // done; every check passed
    failure = 1, // a check failed, or a run-time failure (e.g. writing the output)
    usage = 2,   // usage or input error: a bad argument, an unreadable input, a refused plug-in
};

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

// A mistake in the arguments.  The message names the option or argument
// and what was expected; `command` picks the usage shown after it.
class UsageError : public std::runtime_error {
public:
    UsageError(Command command, const std::string &message)
        : std::runtime_error(message), command_(command)
    {
    }
    Command command() const { return command_; }

private:
    Command command_;
};

Invocation parse_command_line(const std::vector<std::string> &args);

// A whole number in [min, max], digits only ("12", "+12"); throws ParseError.
std::uint64_t parse_count(const std::string &text, std::uint64_t min, std::uint64_t max);

// The full help (for --help, on standard output) and the short usage with
// a correct call (after an argument error, on standard error).
std::string help_text(Command command);
std::string usage_text(Command command);

// What a bug report needs: version, compiler, target, floating-point flags.
std::string version_text();

// The program: parses args, runs the command, returns the exit code.
int run_cli(const std::vector<std::string> &args, std::istream &in, std::ostream &out,
            std::ostream &err);

// Flushes standard output and reports a failed write on err: a full disk
// turns exit code 0 into 1, never into a silent success.
int finish_standard_output(int code, std::ostream &err);

} // namespace grin

#endif
