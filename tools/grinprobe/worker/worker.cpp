// worker.cpp -- the worker's side: the ends its parent gave it taken out of
// the plug-in's reach, steps and pictures to the channel, the job, "done".
#include "worker.h"

#include <iostream>
#include <locale>
#include <memory>
#include <mutex>
#include <new>

#include "check.h"
#include "escape.h"
#include "fp_control.h"
#include "parse.h"
#include "picture_output.h"
#include "plugin.h"
#include "progress.h"
#include "run_command.h"
#include "subprocess.h"
#include "thread_start.h"
#include "worker_protocol.h"

namespace grin {

namespace {

// The channel, one whole message at a time from any thread.
class Channel {
public:
    explicit Channel(WorkerEnds &ends) : ends_(ends) {}
    bool send(const std::string &line, const char *bytes = nullptr, std::size_t size = 0)
    {
        std::string text = line + "\n";
        if (bytes)
            text.append(bytes, size);
        const std::lock_guard<std::mutex> lock(mutex_);
        return ends_.send(text);
    }

private:
    WorkerEnds &ends_;
    std::mutex mutex_;
};

class ChannelListener : public ProgressListener {
public:
    explicit ChannelListener(Channel &channel) : channel_(channel) {}
    void phase(const std::string &what) override { channel_.send(phase_message(what)); }
    void interim(const std::string &output) override { channel_.send(interim_message(output)); }

private:
    Channel &channel_;
};

// The picture's bytes to the parent, a piece at a time as they are drawn.
class ChannelPicture : public PictureCourier, private std::streambuf {
public:
    explicit ChannelPicture(Channel &channel) : channel_(channel), stream_(this), buffer_(1 << 16)
    {
        stream_.imbue(std::locale::classic());
    }
    std::ostream &open() override
    {
        delivered_ = true;
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return stream_;
    }
    bool close() override
    {
        stream_.flush();
        return send_piece() && delivered_ && channel_.send(picture_end_message());
    }

private:
    bool send_piece()
    {
        const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        if (size > 0 && !channel_.send(picture_message(size), buffer_.data(), size))
            delivered_ = false;
        return delivered_;
    }
    int_type overflow(int_type c) override
    {
        if (!send_piece())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return send_piece() ? 0 : -1; }

    Channel &channel_;
    std::ostream stream_;
    std::vector<char> buffer_;
    bool delivered_ = true;
};

// The plug-in and, for --against, the other one or the file's results.
struct Loaded {
    std::unique_ptr<Plugin> plugin, other;
    Reference reference;
};

ExitCode load_for_check(const Invocation &inv, Loaded &loaded, std::ostream &err)
{
    try {
        loaded.plugin = open_plugin(inv.plugin, false);
        if (!inv.check.against.empty())
            loaded.reference = load_reference(inv.check.against, loaded.other);
        return ExitCode::ok;
    } catch (const PluginError &e) {
        err << plugin_error_message(e);
    } catch (const ParseError &e) {
        err << "grinprobe: error: check --against: " << e.what() << '\n';
    }
    return ExitCode::usage;
}

ExitCode run_check_job(std::size_t first, const Invocation &inv, const FpControl &fp_reference, Channel &channel,
                       std::ostream &err)
{
    Loaded loaded;
    const ExitCode load = load_for_check(inv, loaded, err);
    if (load != ExitCode::ok)
        return load;
    const Plugin &p = *loaded.plugin;
    const CheckTarget target{p.type_query(), p.evaluator(), inv.profile,
                             inv.check.against.empty() ? nullptr : &loaded.reference};
    CheckRun run(target, inv.check, fp_reference);
    for (std::size_t i = first; i < run.size(); ++i) {
        channel.send(check_message(i));
        channel.send(result_message(run.run(i)));
    }
    return ExitCode::ok;
}

// A failed write of standard output is never a silent success.
int finish_output(int code, std::ostream &out, const WorkerEnds &ends, std::ostream &err)
{
    out.flush();
    if (out && ends.output_failure().empty())
        return code;
    const std::string why = ends.output_failure();
    err << "grinprobe: error: writing standard output: " << (why.empty() ? "write failed" : why) << '\n';
    return code == static_cast<int>(ExitCode::ok) ? static_cast<int>(ExitCode::failure) : code;
}

int run_job(const std::vector<std::string> &args, const CommandLineReader &read_command_line,
            const FpControl &fp_reference, WorkerEnds &ends, Channel &channel, std::ostream &err)
{
    std::istream in(&ends.input());
    std::ostream out(&ends.output());
    in.imbue(std::locale::classic());
    out.imbue(std::locale::classic());
    const std::string &job = args[1];
    const bool check = job == "check" && args.size() >= 3;
    const std::vector<std::string> command(args.begin() + (check ? 3 : 2), args.end());
    int code;
    try {
        const Invocation inv = read_command_line(command);
        if (check) {
            const std::size_t first = static_cast<std::size_t>(parse_count(args[2], 0, 1000));
            code = static_cast<int>(run_check_job(first, inv, fp_reference, channel, err));
        } else {
            code = static_cast<int>(run_command(inv, in, ends.input_is_terminal(), out, err));
        }
    } catch (const std::bad_alloc &) {
        err << "grinprobe: error: " << (check ? "check" : "worker") << ": out of memory while running it\n";
        code = static_cast<int>(ExitCode::failure);
    } catch (const std::exception &e) {
        // The parent read this line already; it cannot be wrong here.
        err << "grinprobe: error: worker: " << e.what() << '\n';
        code = static_cast<int>(ExitCode::usage);
    }
    if (const std::string shortfall = thread_shortfall(); !shortfall.empty())
        err << "grinprobe: warning: " << shortfall << '\n';
    return finish_output(code, out, ends, err);
}

} // namespace

int run_worker(const std::vector<std::string> &args, const CommandLineReader &read_command_line)
{
    end_quietly_on_crash();
    // As the process found it, before anything of the plug-in's has run.
    const FpControl fp_reference = read_fp_control();
    if (args.size() < 2) {
        std::cerr << "grinprobe: error: worker: expected ENDS JOB ARGS\n";
        return static_cast<int>(ExitCode::usage);
    }
    std::unique_ptr<WorkerEnds> ends;
    try {
        ends = std::make_unique<WorkerEnds>(args[0]);
    } catch (const std::exception &) {
        std::cerr << "grinprobe: error: worker: no channel " << quoted(args[0]) << '\n';
        return static_cast<int>(ExitCode::usage);
    }
    use_call_board(ends->board());
    Channel channel(*ends);
    ChannelListener listener(channel);
    listen_to_progress(&listener);
    ChannelPicture picture(channel);
    send_pictures_by(&picture);
    std::ostream err(&ends->error());
    err.imbue(std::locale::classic());

    const int code = run_job(args, read_command_line, fp_reference, *ends, channel, err);
    err.flush();
    send_pictures_by(nullptr);
    // What runs from here on (the exit's handlers, a module that could not
    // be unloaded) is the plug-in's, and timed as a call.
    progress_phase("while unloading the plug-in");
    PluginCall::begin_without_end();
    channel.send(done_message(code));
    listen_to_progress(nullptr);
    return code;
}

} // namespace grin
