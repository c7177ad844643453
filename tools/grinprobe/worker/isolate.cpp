// isolate.cpp -- workers started, watched, and their ends put into words.
#include "isolate.h"
#include "error_report.h"

#include <algorithm>
#include <optional>

#include "call_watch.h"
#include "check.h"
#include "check_report.h"
#include "command.h"
#include "escape.h"
#include "format.h"
#include "picture_file.h"
#include "plugin_output.h"
#include "subprocess.h"
#include "worker_protocol.h"

namespace grin {

namespace {

// How often the board is looked at, and the pipes when they are quiet: a
// fiftieth of a second, and four times within a shorter timeout, so that a
// call twice as long as the timeout is seen running past it.
double tick_seconds(double timeout)
{
    constexpr double tick = 0.02;
    return timeout > 0 ? std::min(tick, timeout / 4) : tick;
}

// The worker's standard output and error, written here as they arrive, in
// order: the plug-in's process holds neither.  The first failed write is
// kept, and nothing more is written then, as a failed stream stays failed.
class StandardRelay {
public:
    explicit StandardRelay(bool output_to_error) : output_to_error_(output_to_error) {}
    // False once the reader closed our output: the worker need go on no more.
    bool write(int stream, const std::string &bytes)
    {
        const int to = stream == 1 && output_to_error_ ? 2 : stream;
        if (to == 1 && failed())
            return !reader_closed_;
        std::string why;
        bool closed = false;
        if (!write_standard(to, bytes.data(), bytes.size(), why, closed) && to == 1) {
            failure_ = why.empty() ? "write failed" : why;
            reader_closed_ = closed;
        }
        return !reader_closed_;
    }
    bool failed() const { return !failure_.empty(); }
    bool reader_closed() const { return reader_closed_; }
    const std::string &failure() const { return failure_; }

private:
    bool output_to_error_;
    std::string failure_;
    bool reader_closed_ = false;
};

// What the worker said last, and how it ended.
struct Watch {
    std::string phase = "while starting";
    std::optional<std::array<double, 3>> at;
    std::string threw; // what the plug-in threw, as the worker named it
    bool done = false;
    int code = 0;
    bool timed_out = false;
    std::uint64_t stray = 0; // bytes on the channel that were not framed with the key
    bool too_long = false;   // a framed message over message_limit: the worker was ended
    ProcessEnd end;
    std::string interim; // the command's output should it end unfinished
};

// Reads the worker's messages and watches its calls until it has ended: a
// call that has not returned for `timeout` seconds gets it killed.  Each
// check or result goes to on_check, the picture's bytes to picture.
template <typename OnCheck>
Watch watch(WorkerProcess &worker, const std::string &key, double timeout, PictureFile *picture,
            StandardRelay &relay, std::ostream &err, OnCheck on_check)
{
    Watch w;
    ChannelReader reader(key);
    CallWatch calls(worker.board());
    PluginOutput plugin_output(err);
    for (bool alive = true; alive;) {
        std::string channel, output;
        alive = worker.wait_for_output(tick_seconds(timeout), channel, output);
        plugin_output.add(output);
        reader.feed(channel);
        for (ChannelReader::Item item; reader.next(item);) {
            const WorkerMessage &m = item.message;
            switch (m.kind) {
            case WorkerMessage::Kind::picture:
                if (picture)
                    picture->write(item.picture);
                break;
            case WorkerMessage::Kind::phase:
                w.phase = m.phase;
                break;
            case WorkerMessage::Kind::check:
            case WorkerMessage::Kind::result:
                on_check(m);
                break;
            case WorkerMessage::Kind::picture_end:
                if (picture)
                    picture->finish(m.bytes);
                break;
            case WorkerMessage::Kind::standard:
                if (!relay.write(m.code, item.picture))
                    worker.kill(); // as SIGPIPE would have ended it
                break;
            case WorkerMessage::Kind::threw:
                w.threw = m.phase;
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
        if (reader.too_long() && !w.too_long) {
            w.too_long = true;
            worker.kill();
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
    w.stray = reader.dropped();
    return w;
}

// "crashed with SIGSEGV (segmentation fault) during the gradient check at
// (1, 0, 0)", "the plug-in ended the process (exit code 0) ...", "did not
// return within 10 s ..."; empty when the worker finished its job and
// ended as it said it would.
std::string what_went_wrong(const Watch &w, double timeout)
{
    std::string what;
    if (w.too_long)
        what = "the plug-in wrote to the workbench's channel: a message of more than " +
               std::to_string(message_limit >> 20) + " MiB, which no message of the workbench's is";
    else if (w.timed_out)
        what = "did not return within " + format_double(timeout) + " s";
    else if (!w.threw.empty() && !w.done)
        what = w.threw;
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

// Bytes a plug-in wrote on the channel were dropped; the run's outcome stands.
void name_stray_bytes(std::uint64_t stray, const Invocation &inv, std::ostream &err)
{
    if (stray > 0)
        err << "grinprobe: warning: " << command_name(inv.command) << ": " << printable(inv.plugin)
            << ": the plug-in wrote to the workbench's channel: " << stray << " bytes that were none of its messages, dropped\n";
}

std::vector<std::string> with_job(const std::string &key, const char *job, const std::vector<std::string> &args,
                                  const std::string &first = "")
{
    std::vector<std::string> all = {key, job};
    if (!first.empty())
        all.push_back(first);
    all.insert(all.end(), args.begin(), args.end());
    return all;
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
        const std::string key = new_channel_key();
        const CommandDescriptor &command = describe(inv.command);
        const bool reads_input = command.reads_standard_input && command.reads_standard_input(inv);
        WorkerProcess worker(with_job(key, "run", args), false, reads_input);
        StandardRelay relay(false);
        const Watch w = watch(worker, key, inv.timeout, picture.get(), relay, err, [](const WorkerMessage &) {});
        name_stray_bytes(w.stray, inv, err);
        if (relay.reader_closed() || ended_by_closed_output(w.end)) {
            report_error(err, "writing standard output", "the reader closed it (SIGPIPE)");
            return ExitCode::failure;
        }
        pass_on_interrupt(w.end);
        // A full disk is never a silent success.
        int code = w.code;
        if (relay.failed()) {
            report_error(err, "writing standard output", relay.failure());
            code = code == 0 ? static_cast<int>(ExitCode::failure) : code;
        }
        // A picture sent whole is kept, whatever happened after it.
        const ExitCode written = picture ? picture->report(inv.format, out, err) : ExitCode::ok;
        const std::string wrong = what_went_wrong(w, inv.timeout);
        if (wrong.empty())
            return code == 0 ? written : static_cast<ExitCode>(code);
        out << w.interim; // the best so far, where the command had one
        report_error(err, name, printable(inv.plugin), wrong);
    } catch (const SpawnError &e) {
        report_error(err, name, e.what());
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
    std::uint64_t stray = 0;
    std::string after_last; // what went wrong once every check had reported
    try {
        while (next < names.size()) {
            constexpr std::size_t none = static_cast<std::size_t>(-1);
            std::size_t running = none; // the check begun and not yet reported
            const std::string key = new_channel_key();
            WorkerProcess worker(with_job(key, "check", args, std::to_string(next)), true, false);
            // Only the check due next may begin, and only a begun one report.
            StandardRelay relay(true);
            const Watch w = watch(worker, key, inv.timeout, nullptr, relay, err, [&](const WorkerMessage &m) {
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
            stray += w.stray;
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
                report_error(err, "check", printable(inv.plugin), wrong);
                return ExitCode::failure;
            } else if (next >= names.size()) {
                after_last = wrong; // unloading: the results stand
            } else {
                results[next] = CheckResult{names[next], false, wrong};
                ++next;
            }
        }
    } catch (const SpawnError &e) {
        report_error(err, "check", e.what());
        return ExitCode::failure;
    }
    print_checks(inv.plugin, inv.profile, inv.check, results, inv.format, out);
    name_stray_bytes(stray, inv, err);
    if (!after_last.empty()) {
        report_error(err, "check", printable(inv.plugin), after_last);
        return ExitCode::failure;
    }
    for (const CheckResult &r : results)
        if (!r.passed)
            return ExitCode::failure;
    return ExitCode::ok;
}

} // namespace grin
