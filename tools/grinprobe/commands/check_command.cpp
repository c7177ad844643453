// check_command.cpp -- check's descriptor: each check in a worker of its
// own (isolate.h), a file to compare with read before any of them.
#include "error_report.h"
#include "command.h"

#include "check.h"
#include "parse.h"

namespace grin {

extern const CommandDescriptor check_descriptor = {
    Command::check, "check",
    nullptr, // the worker runs the checks one by one
    nullptr,
    // --against: another plug-in, loaded, or the CSV eval wrote.
    [](const Invocation &inv) {
        std::vector<InputFile> files;
        if (!inv.check.against.empty())
            files.push_back({inv.check.against, "what this run compares with (--against)", !is_csv_path(inv.check.against)});
        return files;
    },
    nullptr,
    Isolation::worker_per_check,
    // A file to compare with is read here first, so that a bad one is an
    // input error before any plug-in is loaded.
    [](const Invocation &inv, std::ostream &err) {
        if (inv.check.against.empty() || !is_csv_path(inv.check.against))
            return ExitCode::ok;
        try {
            read_reference_csv(inv.check.against);
        } catch (const ParseError &e) {
            report_error(err, "check --against", e.what());
            return ExitCode::usage;
        }
        return ExitCode::ok;
    }};

} // namespace grin
