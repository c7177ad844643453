// isolate.cpp -- workers started, watched, and their ends put into words.
#include "isolate.h"

#include <optional>

#include "check.h"
#include "check_report.h"
#include "escape.h"
#include "format.h"
#include "subprocess.h"
#include "worker_protocol.h"

namespace grin {

namespace {

// A new process may take a while to start (Wine's first start: seconds);
// the timeout counts from its first word.
constexpr double start_allowance = 60;

// What the worker said last, and how it ended.
struct Watch {
    std::string phase = "while starting";
    std::optional<std::array<double, 3>> at;
    bool done = false;
    int code = 0;
    bool timed_out = false;
    ProcessEnd end;
};

// Reads the worker's messages until it is done and gone, or silent for
// longer than `timeout` (then killed); each check or result goes to
// on_check.  Returns what was seen.
template <typename OnCheck>
Watch watch(WorkerProcess &worker, double timeout, OnCheck on_check)
{
    Watch w;
    bool started = false;
    for (;;) {
        const double limit = started ? timeout : (timeout > 0 ? std::max(timeout, start_allowance) : 0);
        std::string line;
        const WorkerProcess::Read read = worker.next_line(line, limit);
        if (read == WorkerProcess::Read::timeout) {
            w.timed_out = true;
            worker.kill();
            break;
        }
        if (read == WorkerProcess::Read::end)
            break;
        const WorkerMessage m = read_worker_message(line);
        started = true;
        switch (m.kind) {
        case WorkerMessage::Kind::phase:
            w.phase = m.phase;
            w.at.reset();
            break;
        case WorkerMessage::Kind::at:
            w.at = m.at;
            break;
        case WorkerMessage::Kind::check:
        case WorkerMessage::Kind::result:
            on_check(m);
            break;
        case WorkerMessage::Kind::done:
            w.done = true;
            w.code = m.code;
            break;
        default:
            break;
        }
    }
    w.end = worker.wait();
    return w;
}

// "crashed with SIGSEGV (segmentation fault) during the gradient check at
// (1, 0, 0)", "the plug-in ended the process (exit code 0) ...", "did not
// return within 10 s ..."; empty when the worker finished its job.
std::string what_went_wrong(const Watch &w, double timeout)
{
    std::string what;
    if (w.timed_out)
        what = "did not return within " + format_double(timeout) + " s";
    else if (w.end.kind != ProcessEnd::Kind::exited)
        what = "crashed with " + describe_crash(w.end);
    else if (!w.done)
        what = "the plug-in ended the process (exit code " + std::to_string(w.end.code) + ")";
    else
        return "";
    what += " " + w.phase;
    if (w.at)
        what += " at " + point_text(*w.at);
    return what;
}

std::vector<std::string> with_job(const char *job, const std::vector<std::string> &args,
                                  const std::string &first = "")
{
    std::vector<std::string> all = {job};
    if (!first.empty())
        all.push_back(first);
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

} // namespace

ExitCode run_isolated(const std::vector<std::string> &args, const Invocation &inv, std::ostream &err)
{
    const std::string name = command_name(inv.command);
    try {
        WorkerProcess worker(with_job("run", args), false);
        const Watch w = watch(worker, inv.timeout, [](const WorkerMessage &) {});
        if (ended_by_closed_output(w.end)) {
            err << "grinprobe: error: writing standard output: the reader closed it (SIGPIPE)\n";
            return ExitCode::failure;
        }
        const std::string wrong = what_went_wrong(w, inv.timeout);
        if (wrong.empty())
            return static_cast<ExitCode>(w.code);
        err << "grinprobe: error: " << name << ": " << printable(inv.plugin) << ": " << wrong << '\n';
    } catch (const SpawnError &e) {
        err << "grinprobe: error: " << name << ": " << e.what() << '\n';
    }
    return ExitCode::failure;
}

ExitCode run_checks_isolated(const std::vector<std::string> &args, const Invocation &inv, std::ostream &out,
                             std::ostream &err)
{
    const std::vector<std::string> names = check_names(!inv.check.against.empty());
    std::vector<CheckResult> results(names.size());
    std::size_t next = 0;
    try {
        while (next < names.size()) {
            constexpr std::size_t none = static_cast<std::size_t>(-1);
            std::size_t running = none; // the check begun and not yet reported
            WorkerProcess worker(with_job("check", args, std::to_string(next)), true);
            const Watch w = watch(worker, inv.timeout, [&](const WorkerMessage &m) {
                if (m.kind == WorkerMessage::Kind::check) {
                    running = m.check;
                } else if (running < results.size()) {
                    results[running] = m.result;
                    next = running + 1;
                    running = none;
                }
            });
            const std::string wrong = what_went_wrong(w, inv.timeout);
            if (wrong.empty() && w.code != 0)
                return static_cast<ExitCode>(w.code); // refused: the worker said why
            if (wrong.empty())
                break;
            if (running >= results.size()) {
                // Before the first check (loading, the type query) or after the last.
                err << "grinprobe: error: check: " << printable(inv.plugin) << ": " << wrong << '\n';
                return ExitCode::failure;
            }
            results[running] = CheckResult{names[running], false, wrong};
            next = running + 1;
        }
    } catch (const SpawnError &e) {
        err << "grinprobe: error: check: " << e.what() << '\n';
        return ExitCode::failure;
    }
    print_checks(inv.plugin, inv.profile, inv.check, results, inv.format, out);
    for (const CheckResult &r : results)
        if (!r.passed)
            return ExitCode::failure;
    return ExitCode::ok;
}

} // namespace grin
