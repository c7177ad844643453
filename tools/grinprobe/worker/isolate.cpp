// isolate.cpp -- workers started, watched, and their ends put into words.
#include "isolate.h"

#include <optional>

#include "call_watch.h"
#include "check.h"
#include "check_report.h"
#include "escape.h"
#include "format.h"
#include "picture_file.h"
#include "subprocess.h"
#include "worker_protocol.h"

namespace grin {

namespace {

// How often the board is looked at, and the pipes when they are quiet.
constexpr double tick_seconds = 0.02;

// What the worker said last, and how it ended.
struct Watch {
    std::string phase = "while starting";
    std::optional<std::array<double, 3>> at;
    bool done = false;
    int code = 0;
    bool timed_out = false;
    ProcessEnd end;
    std::string interim; // the command's output should it end unfinished
};

// What the plug-in writes to its standard output and error: to ours, a line
// at a time, each marked as the plug-in's.
class PluginOutput {
public:
    explicit PluginOutput(std::ostream &err) : err_(err) {}
    ~PluginOutput() { flush(); }
    void add(const std::string &bytes)
    {
        pending_ += bytes;
        for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
            say(pending_.substr(0, end));
            pending_.erase(0, end + 1);
        }
    }
    void flush()
    {
        if (!pending_.empty())
            say(pending_);
        pending_.clear();
    }

private:
    void say(std::string line)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        err_ << "grinprobe: plug-in output: " << printable(line) << '\n';
    }
    std::ostream &err_;
    std::string pending_;
};

// Reads the worker's messages and watches its calls until it has ended: a
// call that has not returned for `timeout` seconds gets it killed.  Each
// check or result goes to on_check, the picture's bytes to picture.
template <typename OnCheck>
Watch watch(WorkerProcess &worker, double timeout, PictureFile *picture, std::ostream &err, OnCheck on_check)
{
    Watch w;
    ChannelReader reader;
    CallWatch calls(worker.board());
    PluginOutput plugin_output(err);
    for (bool alive = true; alive;) {
        std::string channel, output;
        alive = worker.wait_for_output(tick_seconds, channel, output);
        plugin_output.add(output);
        reader.feed(channel);
        for (ChannelReader::Item item; reader.next(item);) {
            if (item.is_picture) {
                if (picture)
                    picture->write(item.picture);
                continue;
            }
            const WorkerMessage &m = item.message;
            switch (m.kind) {
            case WorkerMessage::Kind::phase:
                w.phase = m.phase;
                break;
            case WorkerMessage::Kind::check:
            case WorkerMessage::Kind::result:
                on_check(m);
                break;
            case WorkerMessage::Kind::picture_end:
                if (picture)
                    picture->finish();
                break;
            case WorkerMessage::Kind::interim:
                w.interim = m.interim;
                break;
            case WorkerMessage::Kind::done:
                w.done = true;
                w.code = m.code;
                break;
            default:
                break;
            }
        }
        const std::vector<RunningCall> running = calls.look();
        if (!alive) {
            // The call it died in, when one thread was in one.
            if (!w.timed_out && running.size() == 1 && running[0].point)
                w.at = running[0].point;
        } else if (timeout > 0 && !w.timed_out && !running.empty() && running[0].seconds >= timeout) {
            w.timed_out = true;
            w.at = running[0].point;
            worker.kill();
        }
    }
    plugin_output.flush();
    w.end = worker.end();
    return w;
}

// "crashed with SIGSEGV (segmentation fault) during the gradient check at
// (1, 0, 0)", "the plug-in ended the process (exit code 0) ...", "did not
// return within 10 s ..."; empty when the worker finished its job and
// ended as it said it would.
std::string what_went_wrong(const Watch &w, double timeout)
{
    std::string what;
    if (w.timed_out)
        what = "did not return within " + format_double(timeout) + " s";
    else if (w.end.kind != ProcessEnd::Kind::exited)
        what = "crashed with " + describe_crash(w.end);
    else if (!w.done || w.end.code != static_cast<unsigned long>(w.code))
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

// eval with no points given reads them from standard input.
bool reads_standard_input(const Invocation &inv)
{
    return inv.command == Command::eval &&
           (inv.eval.points_file == "-" || (inv.eval.points_file.empty() && inv.eval.points.empty()));
}

} // namespace

ExitCode run_isolated(const std::vector<std::string> &args, const Invocation &inv, std::ostream &out,
                      std::ostream &err)
{
    const std::string name = command_name(inv.command);
    ExitCode refused = ExitCode::ok;
    const std::unique_ptr<PictureFile> picture = PictureFile::open(inv, err, refused);
    if (refused != ExitCode::ok)
        return refused;
    try {
        WorkerProcess worker(with_job("run", args), false, reads_standard_input(inv));
        const Watch w = watch(worker, inv.timeout, picture.get(), err, [](const WorkerMessage &) {});
        if (ended_by_closed_output(w.end)) {
            err << "grinprobe: error: writing standard output: the reader closed it (SIGPIPE)\n";
            return ExitCode::failure;
        }
        pass_on_interrupt(w.end);
        // A picture sent whole is kept, whatever happened after it.
        const ExitCode written = picture ? picture->report(inv.format, out, err) : ExitCode::ok;
        const std::string wrong = what_went_wrong(w, inv.timeout);
        if (wrong.empty())
            return w.code == 0 ? written : static_cast<ExitCode>(w.code);
        out << w.interim; // the best so far, where the command had one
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
    std::vector<CheckResult> results;
    for (const std::string &name : names)
        results.push_back({name, false, "not run: the worker ended before it"});
    std::size_t next = 0;
    std::string after_last; // what went wrong once every check had reported
    try {
        while (next < names.size()) {
            constexpr std::size_t none = static_cast<std::size_t>(-1);
            std::size_t running = none; // the check begun and not yet reported
            WorkerProcess worker(with_job("check", args, std::to_string(next)), true, false);
            // Only the check due next may begin, and only a begun one report.
            const Watch w = watch(worker, inv.timeout, nullptr, err, [&](const WorkerMessage &m) {
                if (m.kind == WorkerMessage::Kind::check) {
                    running = m.check == next ? m.check : none;
                } else if (running < results.size()) {
                    results[running] = m.result;
                    results[running].name = names[running];
                    next = running + 1;
                    running = none;
                }
            });
            pass_on_interrupt(w.end);
            const std::string wrong = what_went_wrong(w, inv.timeout);
            if (wrong.empty() && w.code != 0)
                return static_cast<ExitCode>(w.code); // refused: the worker said why
            if (wrong.empty())
                break;
            if (running < results.size()) {
                results[running] = CheckResult{names[running], false, wrong};
                next = running + 1;
            } else if (next == 0) {
                // Before the first check: loading, the type query.
                err << "grinprobe: error: check: " << printable(inv.plugin) << ": " << wrong << '\n';
                return ExitCode::failure;
            } else if (next >= names.size()) {
                after_last = wrong; // unloading: the results stand
            } else {
                results[next] = CheckResult{names[next], false, wrong};
                ++next;
            }
        }
    } catch (const SpawnError &e) {
        err << "grinprobe: error: check: " << e.what() << '\n';
        return ExitCode::failure;
    }
    print_checks(inv.plugin, inv.profile, inv.check, results, inv.format, out);
    if (!after_last.empty()) {
        err << "grinprobe: error: check: " << printable(inv.plugin) << ": " << after_last << '\n';
        return ExitCode::failure;
    }
    for (const CheckResult &r : results)
        if (!r.passed)
            return ExitCode::failure;
    return ExitCode::ok;
}

} // namespace grin
