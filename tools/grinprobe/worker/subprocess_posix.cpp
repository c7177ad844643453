// subprocess_posix.cpp -- the worker process on POSIX: posix_spawn of
// /proc/self/exe, a pipe on descriptor 3, poll for the timeout.
#include "subprocess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace grin {

namespace {

// The worker's end of the channel.
constexpr int channel_fd = 3;

struct Signal {
    int number;
    const char *name;
    const char *meaning;
};

const Signal signals[] = {
    {SIGSEGV, "SIGSEGV", "segmentation fault"},
    {SIGBUS, "SIGBUS", "bus error"},
    {SIGFPE, "SIGFPE", "floating-point exception"},
    {SIGILL, "SIGILL", "illegal instruction"},
    {SIGABRT, "SIGABRT", "abort"},
    {SIGTRAP, "SIGTRAP", "trace trap"},
    {SIGSYS, "SIGSYS", "bad system call"},
    {SIGKILL, "SIGKILL", "killed"},
    {SIGTERM, "SIGTERM", "terminated"},
    {SIGPIPE, "SIGPIPE", "broken pipe"},
    {SIGXCPU, "SIGXCPU", "CPU time limit exceeded"},
};

[[noreturn]] void fail(const std::string &what, int error)
{
    throw SpawnError("cannot start a worker process: " + what + ": " + std::strerror(error));
}

} // namespace

std::string describe_crash(const ProcessEnd &end)
{
    if (end.kind != ProcessEnd::Kind::signalled)
        return "exit code " + std::to_string(end.code);
    for (const Signal &s : signals)
        if (static_cast<unsigned long>(s.number) == end.code)
            return std::string(s.name) + " (" + s.meaning + ")";
    return "signal " + std::to_string(end.code);
}

bool ended_by_closed_output(const ProcessEnd &end)
{
    return end.kind == ProcessEnd::Kind::signalled && end.code == SIGPIPE;
}

struct WorkerProcess::System {
    pid_t pid = -1;
    int read_fd = -1;
};

WorkerProcess::WorkerProcess(const std::vector<std::string> &args, bool output_to_error)
    : system_(std::make_unique<System>())
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        fail("pipe", errno);
    const std::string channel = std::to_string(channel_fd);
    std::vector<std::string> all = {"grinprobe", "--as-worker", channel};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // dup2 clears close-on-exec on the copy; the originals close at exec.
    posix_spawn_file_actions_adddup2(&files, ends[1], channel_fd);
    if (output_to_error)
        posix_spawn_file_actions_adddup2(&files, 2, 1);
    const int failed = posix_spawn(&system_->pid, "/proc/self/exe", &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    close(ends[1]);
    if (failed) {
        close(ends[0]);
        fail("/proc/self/exe", failed);
    }
    system_->read_fd = ends[0];
}

WorkerProcess::~WorkerProcess()
{
    if (!waited_) {
        kill();
        wait();
    }
    if (system_->read_fd >= 0)
        close(system_->read_fd);
}

WorkerProcess::Read WorkerProcess::next_line(std::string &line, double seconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        const std::size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return Read::line;
        }
        if (closed_)
            return Read::end;
        int wait_ms = -1;
        if (seconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return Read::timeout;
            wait_ms = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        pollfd p{system_->read_fd, POLLIN, 0};
        const int ready = poll(&p, 1, wait_ms);
        if (ready < 0 && errno != EINTR)
            closed_ = true;
        if (ready <= 0)
            continue;
        char chunk[4096];
        const ssize_t got = read(system_->read_fd, chunk, sizeof chunk);
        if (got > 0)
            buffer_.append(chunk, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            closed_ = true; // a partial last line is dropped: the worker did not finish it
    }
}

void WorkerProcess::kill()
{
    if (!waited_ && system_->pid > 0)
        ::kill(system_->pid, SIGKILL);
}

ProcessEnd WorkerProcess::wait()
{
    int status = 0;
    while (waitpid(system_->pid, &status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    if (WIFSIGNALED(status))
        return {ProcessEnd::Kind::signalled, static_cast<unsigned long>(WTERMSIG(status))};
    return {ProcessEnd::Kind::exited, static_cast<unsigned long>(WEXITSTATUS(status))};
}

WorkerChannel::WorkerChannel(const std::string &number) : handle_(std::stoi(number))
{
    if (fcntl(static_cast<int>(handle_), F_GETFD) < 0)
        throw std::invalid_argument("no channel " + number);
}

void WorkerChannel::send(const std::string &line)
{
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(static_cast<int>(handle_), text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return; // the parent is gone; nobody is left to tell
        done += static_cast<std::size_t>(wrote);
    }
}

void end_quietly_on_crash()
{
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
}

} // namespace grin
