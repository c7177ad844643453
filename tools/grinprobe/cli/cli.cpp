// cli.cpp -- grinprobe as a program: the command line read, and the
// command run in a worker.
#include "cli.h"
#include "error_report.h"

#include "cli_parse.h"
#include "command.h"
#include "escape.h"
#include "exit_code.h"
#include "isolate.h"
#include "plugin_file.h"
#include "version.h"

namespace grin {

namespace {

// The plug-ins the run would load, refused here when they are no regular
// file: before any worker, and before a loader waits on a FIFO.
bool plugins_are_files(const Invocation &inv, std::ostream &err)
{
    for (const InputFile &file : input_files(inv)) {
        const std::string problem = file.loaded ? plugin_file_problem(file.path) : "";
        if (!problem.empty()) {
            report_error(err, "loading plug-in", printable(file.path), problem);
            return false;
        }
    }
    return true;
}

} // namespace

int run_cli(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    Invocation inv;
    try {
        inv = parse_command_line(args);
    } catch (const UsageError &e) {
        report_error(err, e.what());
        err << usage_text(e.command());
        return static_cast<int>(ExitCode::usage);
    }
    if (inv.version) {
        out << version_text();
        return static_cast<int>(ExitCode::ok);
    }
    if (inv.help) {
        out << help_text(inv.command);
        return static_cast<int>(ExitCode::ok);
    }
    if (!plugins_are_files(inv, err))
        return static_cast<int>(ExitCode::usage);
    const CommandDescriptor &command = describe(inv.command);
    if (command.before_workers) {
        const ExitCode refused = command.before_workers(inv, err);
        if (refused != ExitCode::ok)
            return static_cast<int>(refused);
    }
    const ExitCode code = command.isolation == Isolation::worker_per_check ? run_checks_isolated(args, inv, out, err)
                                                                           : run_isolated(args, inv, out, err);
    return static_cast<int>(code);
}

} // namespace grin
