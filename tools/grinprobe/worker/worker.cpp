// worker.cpp -- the worker's side: progress to the channel, the job, "done".
#include "worker.h"

#include <iostream>
#include <memory>
#include <mutex>

#include "check.h"
#include "escape.h"
#include "parse.h"
#include "plugin.h"
#include "progress.h"
#include "run_command.h"
#include "standard_output.h"
#include "subprocess.h"
#include "worker_protocol.h"

namespace grin {

namespace {

// Progress to the parent, one whole line at a time from any thread.
class ChannelListener : public ProgressListener {
public:
    explicit ChannelListener(WorkerChannel &channel) : channel_(channel) {}
    void phase(const std::string &what) override { send(phase_message(what)); }
    void point(const std::array<double, 3> &p) override { send(at_message(p)); }
    void beat() override { send(beat_message()); }
    void send(const std::string &line)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        channel_.send(line);
    }

private:
    WorkerChannel &channel_;
    std::mutex mutex_;
};

// The plug-in and, for --against, the other one or the file's results.
struct Loaded {
    std::unique_ptr<Plugin> plugin, other;
    Reference reference;
};

ExitCode load_for_check(const Invocation &inv, Loaded &loaded)
{
    try {
        loaded.plugin = open_plugin(inv.plugin, false);
        if (!inv.check.against.empty())
            loaded.reference = load_reference(inv.check.against, loaded.other);
        return ExitCode::ok;
    } catch (const PluginError &e) {
        std::cerr << plugin_error_message(e);
    } catch (const ParseError &e) {
        std::cerr << "grinprobe: error: check --against: " << e.what() << '\n';
    }
    return ExitCode::usage;
}

ExitCode run_check_job(std::size_t first, const Invocation &inv, ChannelListener &channel)
{
    Loaded loaded;
    const ExitCode load = load_for_check(inv, loaded);
    if (load != ExitCode::ok)
        return load;
    const Plugin &p = *loaded.plugin;
    const CheckTarget target{p.type_query(), p.evaluator(), inv.profile,
                             inv.check.against.empty() ? nullptr : &loaded.reference};
    CheckRun run(target, inv.check);
    for (std::size_t i = first; i < run.size(); ++i) {
        channel.send(check_message(i));
        channel.send(result_message(run.run(i)));
    }
    progress_phase("while unloading the plug-in");
    return ExitCode::ok;
}

} // namespace

int run_worker(const std::vector<std::string> &args, const CommandLineReader &read_command_line)
{
    end_quietly_on_crash();
    if (args.size() < 2) {
        std::cerr << "grinprobe: error: worker: expected CHANNEL JOB ARGS\n";
        return static_cast<int>(ExitCode::usage);
    }
    std::unique_ptr<WorkerChannel> channel;
    try {
        channel = std::make_unique<WorkerChannel>(args[0]);
    } catch (const std::exception &) {
        std::cerr << "grinprobe: error: worker: no channel " << quoted(args[0]) << '\n';
        return static_cast<int>(ExitCode::usage);
    }
    ChannelListener listener(*channel);
    listen_to_progress(&listener);
    listener.send(hello_message());

    const std::string &job = args[1];
    const bool check = job == "check" && args.size() >= 3;
    std::vector<std::string> command(args.begin() + (check ? 3 : 2), args.end());
    int code;
    try {
        const Invocation inv = read_command_line(command);
        if (check) {
            const std::size_t first = static_cast<std::size_t>(parse_count(args[2], 0, 1000));
            code = static_cast<int>(run_check_job(first, inv, listener));
        } else {
            code = static_cast<int>(run_command(inv, std::cin, std::cout, std::cerr));
        }
    } catch (const std::exception &e) {
        // The parent read this line already; it cannot be wrong here.
        std::cerr << "grinprobe: error: worker: " << e.what() << '\n';
        code = static_cast<int>(ExitCode::usage);
    }
    code = flush_standard_output(code, std::cerr);
    std::cerr.flush();
    listener.send(done_message(code));
    listen_to_progress(nullptr);
    return code;
}

} // namespace grin
