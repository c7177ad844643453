// worker.cpp -- the worker's side: the ends its parent gave it taken out of
// the plug-in's reach, steps and pictures to the channel, the job, "done".
#include "worker.h"
#include "error_report.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <locale>
#include <memory>
#include <mutex>
#include <new>

#include "call_board.h"
#include "check.h"
#include "escape.h"
#include "fp_control.h"
#include "fp_keeper.h"
#include "handle_stream.h"
#include "parse.h"
#include "picture_output.h"
#include "plugin.h"
#include "plugin_exception.h"
#include "progress.h"
#include "run_command.h"
#include "subprocess.h"
#include "thread_start.h"
#include "worker_protocol.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#endif
#endif

namespace grin {

namespace {

// Under AddressSanitizer its leak check runs at exit, after the job: over a
// large heap it can take longer than a --timeout, and it is the
// workbench's own work, so it runs here, before the exit is timed.
void check_for_leaks_now()
{
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    __lsan_do_leak_check();
#endif
#endif
}

// The channel, one whole message at a time from any thread, in frames
// under the run's key (worker_protocol.h).
class Channel {
public:
    Channel(WorkerEnds &ends, std::string key) : ends_(ends), key_(std::move(key)) {}
    bool send(const std::string &line, const char *bytes = nullptr, std::size_t size = 0)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return send_in_frames(key_, line + "\n", bytes, bytes ? size : 0,
                              [this](const std::string &frame) { return ends_.send(frame); });
    }

private:
    WorkerEnds &ends_;
    const std::string key_;
    std::mutex mutex_;
};

// Each step to the parent; and the standard descriptors mended, for a
// plug-in that closed one while loading or in its calls.
class ChannelListener : public ProgressListener {
public:
    ChannelListener(Channel &channel, WorkerEnds &ends) : channel_(channel), ends_(ends) {}
    void phase(const std::string &what) override
    {
        ends_.mend_standard_descriptors();
        channel_.send(phase_message(what));
    }
    void interim(const std::string &output) override { channel_.send(interim_message(output)); }

private:
    Channel &channel_;
    WorkerEnds &ends_;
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
        total_ = 0;
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return stream_;
    }
    bool close() override
    {
        stream_.flush();
        return send_piece() && delivered_ && channel_.send(picture_end_message(total_));
    }

private:
    bool send_piece()
    {
        const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        if (size > 0 && !channel_.send(picture_message(size), buffer_.data(), size))
            delivered_ = false;
        total_ += size;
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
    std::size_t total_ = 0;
};

// The command's standard output (1) or the worker's error (2), buffered,
// in messages on the channel: the parent writes them where they belong.
// Nothing the plug-in can reach in this process carries them.
HandleOutput::Writer standard_writer(Channel &channel, int stream)
{
    return [&channel, stream](const char *data, std::size_t size, std::string &why) {
        if (channel.send(standard_message(stream, size), data, size))
            return true;
        why = "the workbench's channel is closed";
        return false;
    };
}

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
        report_error(err, "check --against", e.what());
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
    // The target points into loaded, which therefore has to outlive the run below.
    const CheckTarget target{p.type_query(), p.evaluator(), inv.profile,
                             inv.check.against.empty() ? nullptr : &loaded.reference};
    CheckRun run(target, inv.check, fp_reference);
    // Numbers count from 0: with first 3 and five checks, only 3 and 4 run.
    for (std::size_t i = first; i < run.size(); ++i) {
        // Sent before the check runs, so if the plug-in ends the process the parent still knows
        // which check it was in.
        channel.send(check_message(i));
        channel.send(result_message(run.run(i)));
    }
    return ExitCode::ok;
}

// An exception out of a call into the plug-in: said, and the worker ends
// inside the call, where the parent finds its point.
Channel *throw_channel = nullptr;

void end_on_plugin_throw(const std::string &what)
{
    if (throw_channel)
        throw_channel->send(threw_message(what));
    std::_Exit(static_cast<int>(ExitCode::failure));
}

// A plug-in that changed the floating-point state: its first change named,
// and no success, since the plug-in's own results may depend on the state
// it meant to keep (the workbench's do not: it was put back after each call).
int judge_fp_changes(int code, const Invocation &inv, std::ostream &err)
{
    const std::string change = first_fp_change();
    if (change.empty())
        return code;
    report_error(err, command_name(inv.command), printable(inv.plugin),
                 "the plug-in changed the floating-point state " + change +
                     " (put back after every call: the workbench's own numbers are unchanged, the plug-in's may not be)");
    return code == static_cast<int>(ExitCode::ok) ? static_cast<int>(ExitCode::failure) : code;
}

// An exception nothing could catch, thrown in a call into the plug-in (a
// static constructor run by the loader, whose frames let nothing through):
// named as one thrown out of the call.  Anything else aborts, as it would.
[[noreturn]] void end_on_terminate()
{
    const call_board_detail::SlotHolder &h = call_board_detail::holder;
    if (h.slot && h.calls % 2 == 1 && std::current_exception()) {
        try {
            std::rethrow_exception(std::current_exception());
        } catch (...) {
            plugin_threw();
        }
    }
    std::abort();
}

// A failed write of standard output is never a silent success.  (The
// parent's writes are judged there; here only the channel can fail.)
int finish_output(int code, std::ostream &out, const HandleOutput &output, std::ostream &err)
{
    out.flush();
    if (out && output.failure().empty())
        return code;
    const std::string why = output.failure();
    report_error(err, "writing standard output", why.empty() ? "write failed" : why);
    return code == static_cast<int>(ExitCode::ok) ? static_cast<int>(ExitCode::failure) : code;
}

int run_job(const std::vector<std::string> &args, const CommandLineReader &read_command_line,
            const FpControl &fp_reference, WorkerEnds &ends, Channel &channel, std::ostream &err)
{
    std::istream in(&ends.input());
    HandleOutput output(standard_writer(channel, 1), text_line_ends_crlf);
    std::ostream out(&output);
    in.imbue(std::locale::classic());
    out.imbue(std::locale::classic());
    const std::string &job = args[2];
    const bool check = job == "check" && args.size() >= 4;
    const std::vector<std::string> command(args.begin() + (check ? 4 : 3), args.end());
    int code;
    try {
        const Invocation inv = read_command_line(command);
        if (check) {
            const std::size_t first = static_cast<std::size_t>(parse_count(args[3], 0, 1000));
            code = static_cast<int>(run_check_job(first, inv, fp_reference, channel, err));
        } else {
            keep_fp_control(fp_reference);
            code = static_cast<int>(run_command(inv, in, ends.input_is_terminal(), out, err));
            code = judge_fp_changes(code, inv, err);
        }
    } catch (const std::bad_alloc &) {
        report_error(err, check ? "check" : "worker", "out of memory while running it");
        code = static_cast<int>(ExitCode::failure);
    } catch (const std::exception &e) {
        // The parent read this line already; it cannot be wrong here.
        report_error(err, "worker", e.what());
        code = static_cast<int>(ExitCode::usage);
    }
    if (const std::string shortfall = thread_shortfall(); !shortfall.empty())
        err << "grinprobe: warning: " << shortfall << '\n';
    return finish_output(code, out, output, err);
}

} // namespace

int run_worker(const std::vector<std::string> &args, const CommandLineReader &read_command_line)
{
    end_quietly_on_crash();
    // As the process found it, before anything of the plug-in's has run.
    const FpControl fp_reference = read_fp_control();
    if (args.size() < 3) {
        report_error(std::cerr, "worker", "expected ENDS KEY JOB ARGS");
        return static_cast<int>(ExitCode::usage);
    }
    std::unique_ptr<WorkerEnds> ends;
    try {
        ends = std::make_unique<WorkerEnds>(args[0]);
    } catch (const std::exception &) {
        report_error(std::cerr, "worker", "no channel " + quoted(args[0]));
        return static_cast<int>(ExitCode::usage);
    }
    use_call_board(ends->board());
    Channel channel(*ends, args[1]);
    throw_channel = &channel;
    on_plugin_throw(end_on_plugin_throw);
    std::set_terminate(end_on_terminate);
    ChannelListener listener(channel, *ends);
    listen_to_progress(&listener);
    ChannelPicture picture(channel);
    send_pictures_by(&picture);
    HandleOutput error(standard_writer(channel, 2), text_line_ends_crlf);
    std::ostream err(&error);
    err.imbue(std::locale::classic());

    const int code = run_job(args, read_command_line, fp_reference, *ends, channel, err);
    err.flush();
    send_pictures_by(nullptr);
    check_for_leaks_now();
    // What runs from here on (the exit's handlers, a module that could not
    // be unloaded) is the plug-in's, and timed as a call.
    progress_phase("while unloading the plug-in");
    PluginCall::begin_without_end();
    channel.send(done_message(code));
    listen_to_progress(nullptr);
    return code;
}

} // namespace grin
