// cli.cpp -- grinprobe as a program: the command line read, and the
// command run in a worker.
#include "cli.h"
#include "error_report.h"

#include "check.h"
#include "cli_parse.h"
#include "escape.h"
#include "exit_code.h"
#include "isolate.h"
#include "parse.h"
#include "plugin_file.h"
#include "version.h"

namespace grin {

namespace {

// The plug-ins the run would load, refused here when they are no regular
// file: before any worker, and before a loader waits on a FIFO.
bool plugins_are_files(const Invocation &inv, std::ostream &err)
{
    std::vector<std::string> paths = {inv.plugin};
    if (!inv.check.against.empty() && !is_csv_path(inv.check.against))
        paths.push_back(inv.check.against);
    for (const std::string &path : paths) {
        const std::string problem = plugin_file_problem(path);
        if (!problem.empty()) {
            report_error(err, "loading plug-in", printable(path), problem);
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
    if (inv.command != Command::check)
        return static_cast<int>(run_isolated(args, inv, out, err));
    // A file to compare with is read here first, so that a bad one is an
    // input error before any plug-in is loaded.
    if (!inv.check.against.empty() && is_csv_path(inv.check.against)) {
        try {
            read_reference_csv(inv.check.against);
        } catch (const ParseError &e) {
            report_error(err, "check --against", e.what());
            return static_cast<int>(ExitCode::usage);
        }
    }
    return static_cast<int>(run_checks_isolated(args, inv, out, err));
}

} // namespace grin
