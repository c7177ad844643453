// subprocess_posix.cpp -- the worker process on POSIX, the parent's side:
// posix_spawn of /proc/self/exe in a process group of its own, pipes for
// the channel and the plug-in's output, the call board in a memfd both
// map, and poll.
#include "subprocess.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "output_file.h"
#include "posix_descriptors.h"

extern char **environ;

namespace grin {

namespace {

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
    {SIGINT, "SIGINT", "interrupt"},
    {SIGQUIT, "SIGQUIT", "quit"},
    {SIGHUP, "SIGHUP", "hangup"},
    {SIGPIPE, "SIGPIPE", "broken pipe"},
    {SIGALRM, "SIGALRM", "alarm clock"},
    {SIGVTALRM, "SIGVTALRM", "virtual timer expired"},
    {SIGPROF, "SIGPROF", "profiling timer expired"},
    {SIGUSR1, "SIGUSR1", "user-defined signal 1"},
    {SIGUSR2, "SIGUSR2", "user-defined signal 2"},
    {SIGXCPU, "SIGXCPU", "CPU time limit exceeded"},
    {SIGXFSZ, "SIGXFSZ", "file size limit exceeded"},
};

[[noreturn]] void fail(const std::string &what, int error)
{
    throw SpawnError("cannot start a worker process: " + what + ": " + std::strerror(error));
}

// ---- the parent's signals: the worker's group goes with us -----------------------

std::atomic<pid_t> running_group{0};

extern "C" void end_with_the_worker(int number)
{
    const pid_t group = running_group.load();
    if (group > 0)
        killpg(group, SIGKILL);
    remove_unfinished_outputs();
    signal(number, SIG_DFL);
    raise(number);
}

// The signals whose default ends the process, but for a fault in our own
// code (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS: left to the
// system, its core dump and a debugger).
std::vector<int> ending_signals()
{
    std::vector<int> numbers = {SIGHUP,  SIGINT,    SIGQUIT,   SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE,
                                SIGALRM, SIGTERM,   SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR};
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number)
        numbers.push_back(number);
    return numbers;
}

void follow_our_signals()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (const int number : ending_signals()) {
        struct sigaction now;
        if (sigaction(number, nullptr, &now) == 0 && now.sa_handler == SIG_IGN)
            continue; // ignored on purpose (nohup, a background job): stays so
        struct sigaction action {};
        action.sa_handler = end_with_the_worker;
        sigemptyset(&action.sa_mask);
        sigaction(number, &action, nullptr);
    }
    // A file-size limit (the plug-in may lower ours) fails the write with
    // EFBIG, which is reported and cleaned up, instead of ending us.
    signal(SIGXFSZ, SIG_IGN);
}

// ---- what the plug-in started, adopted and ended ------------------------------

// Every descendant that outlives its parent, whatever its group or session
// (setsid, setpgid, a daemon's double fork), becomes our child, not
// init's: so it can be found and ended when the worker ends.
void adopt_orphans()
{
    static const bool adopting = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    (void)adopting;
}

// The parent of process `name` (/proc/PID/stat, "PID (NAME) STATE PPID
// ...", the name may hold any bytes); 0 once it is gone.  Read with read():
// a process that ends while it is read fails the read, which a C++ stream
// would throw for.
pid_t parent_of(const char *name)
{
    char path[300], text[1024];
    std::snprintf(path, sizeof path, "/proc/%s/stat", name);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0)
        return 0;
    text[got] = '\0';
    const char *name_end = std::strrchr(text, ')');
    return name_end && name_end + 4 < text + got ? static_cast<pid_t>(std::atol(name_end + 4)) : 0;
}

// Our children: with no worker left, all the plug-in's.
std::vector<pid_t> our_children()
{
    std::vector<pid_t> children;
    DIR *proc = opendir("/proc");
    if (!proc)
        return children;
    const pid_t us = getpid();
    while (const dirent *e = readdir(proc))
        if (e->d_name[0] >= '1' && e->d_name[0] <= '9' && parent_of(e->d_name) == us)
            children.push_back(static_cast<pid_t>(std::atol(e->d_name)));
    closedir(proc);
    return children;
}

// Once the worker is reaped: every adopted descendant killed and reaped, a
// generation at a time (a killed one's children are adopted in turn).
void end_adopted_descendants()
{
    for (int generation = 0; generation < 64; ++generation) {
        const std::vector<pid_t> children = our_children();
        if (children.empty())
            return;
        for (const pid_t child : children)
            ::kill(child, SIGKILL);
        for (const pid_t child : children)
            while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
    }
}

// ---- the terminal, for a worker that reads it --------------------------------

bool give_terminal(pid_t group)
{
    if (!isatty(0) || tcgetpgrp(0) != getpgrp())
        return false;
    if (tcsetpgrp(0, group) != 0)
        return false;
    killpg(group, SIGCONT); // in case it read the terminal before it was its own
    return true;
}

void take_terminal_back()
{
    // We are in the background now: without blocking SIGTTOU this stops us.
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    tcsetpgrp(0, getpgrp());
    sigprocmask(SIG_SETMASK, &old, nullptr);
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

void pass_on_interrupt(const ProcessEnd &end)
{
    if (end.kind == ProcessEnd::Kind::signalled && (end.code == SIGINT || end.code == SIGQUIT)) {
        signal(static_cast<int>(end.code), SIG_DFL);
        raise(static_cast<int>(end.code));
    }
}

// ---- the parent's side -------------------------------------------------------------

struct WorkerProcess::System {
    pid_t pid = -1;
    int channel = -1, plugin_output = -1; // read ends; -1 once at their end
    CallBoard *board = nullptr;
    bool terminal = false; // the worker's group holds the terminal
    bool ended = false;
    ProcessEnd end;
};

namespace {

// The shared board, zeroed: a memfd mapped here, its descriptor for the worker.
CallBoard *make_board(int &fd)
{
    fd = memfd_create("grinprobe-calls", MFD_CLOEXEC);
    if (fd < 0)
        fail("memfd_create", errno);
    fd = move_high(fd, 10);
    if (ftruncate(fd, sizeof(CallBoard)) != 0)
        fail("ftruncate", errno);
    void *at = mmap(nullptr, sizeof(CallBoard), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED)
        fail("mmap", errno);
    return new (at) CallBoard();
}

void make_pipe(int ends[2])
{
    if (pipe2(ends, O_CLOEXEC) != 0)
        fail("pipe", errno);
    // Above the numbers the worker's actions use, so no dup2 is a no-op.
    ends[0] = move_high(ends[0], 10);
    ends[1] = move_high(ends[1], 10);
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
}

// What is there now, up to 1 MiB (the command's output streams through
// the channel: fewer wake-ups): false at the end or on a failure.
bool read_some(int fd, std::string &into)
{
    char chunk[1 << 16];
    for (std::size_t taken = 0;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0) {
            into.append(chunk, static_cast<std::size_t>(got));
            taken += static_cast<std::size_t>(got);
            if (taken >= (std::size_t{1} << 20) || static_cast<std::size_t>(got) < sizeof chunk)
                return true;
            continue;
        }
        if (got < 0 && errno == EAGAIN && taken > 0)
            return true;
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 && errno == EAGAIN;
    }
}

// Everything there is now, after the worker ended.
void drain(int &fd, std::string &into)
{
    while (fd >= 0) {
        const std::size_t before = into.size();
        if (!read_some(fd, into)) {
            close(fd);
            fd = -1;
        } else if (into.size() == before) {
            return; // nothing more now; a survivor may still hold it open
        }
    }
}

} // namespace

WorkerProcess::WorkerProcess(const std::vector<std::string> &args, bool output_to_error, bool hand_terminal)
    : system_(std::make_unique<System>())
{
    follow_our_signals();
    adopt_orphans();
    int channel[2], output[2], board = -1;
    make_pipe(channel);
    // Room for a few of the output's messages: the worker goes on writing
    // while we write out (the system's limit may refuse: then as it was).
    fcntl(channel[0], F_SETPIPE_SZ, 1 << 20);
    make_pipe(output);
    system_->board = make_board(board);

    const std::string ends = std::to_string(channel_fd) + "," + std::to_string(plugin_output_fd) + "," +
                             std::to_string(board_fd) + "," + std::to_string(getpid());
    std::vector<std::string> all = {"grinprobe", "--as-worker", ends};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // dup2 clears close-on-exec on the copy; the originals close at exec.
    posix_spawn_file_actions_adddup2(&files, channel[1], channel_fd);
    posix_spawn_file_actions_adddup2(&files, output[1], plugin_output_fd);
    posix_spawn_file_actions_adddup2(&files, board, board_fd);
    if (output_to_error)
        posix_spawn_file_actions_adddup2(&files, 2, 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, ours;
    sigemptyset(&none);
    sigemptyset(&ours);
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        sigaddset(&ours, number);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &ours);
    posix_spawnattr_setpgroup(&attributes, 0); // a group of its own, which its children join
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int failed = posix_spawn(&system_->pid, "/proc/self/exe", &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    close(channel[1]);
    close(output[1]);
    close(board);
    system_->channel = channel[0];
    system_->plugin_output = output[0];
    if (failed) {
        close(channel[0]);
        close(output[0]);
        munmap(system_->board, sizeof(CallBoard));
        fail("/proc/self/exe", failed);
    }
    running_group.store(system_->pid);
    if (hand_terminal)
        system_->terminal = give_terminal(system_->pid);
}

WorkerProcess::~WorkerProcess()
{
    if (!system_->ended) {
        kill();
        std::string ignored;
        while (wait_for_output(1, ignored, ignored))
            ignored.clear();
    }
    for (const int fd : {system_->channel, system_->plugin_output})
        if (fd >= 0)
            close(fd);
    munmap(system_->board, sizeof(CallBoard));
}

bool WorkerProcess::wait_for_output(double seconds, std::string &channel, std::string &plugin_output)
{
    System &s = *system_;
    if (s.ended)
        return false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                       std::chrono::duration<double>(std::max(0.0, seconds)));
    for (;;) {
        // In slices, so that an exit is seen soon even while a child of the
        // plug-in keeps the pipes open; in short ones once both pipes are
        // closed, when the worker is ending (poll then only waits).
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        const long long longest = s.channel < 0 && s.plugin_output < 0 ? 1 : 10;
        const int slice = static_cast<int>(std::clamp<long long>(left, 0, longest));
        pollfd p[2] = {{s.channel, POLLIN, 0}, {s.plugin_output, POLLIN, 0}};
        const int ready = poll(p, 2, slice);
        bool got = false;
        if (ready > 0) {
            std::string *into[2] = {&channel, &plugin_output};
            int *fds[2] = {&s.channel, &s.plugin_output};
            for (int i = 0; i < 2; ++i)
                if (*fds[i] >= 0 && (p[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                    const std::size_t before = into[i]->size();
                    if (!read_some(*fds[i], *into[i])) {
                        close(*fds[i]);
                        *fds[i] = -1;
                    }
                    got = got || into[i]->size() > before;
                }
        }
        siginfo_t info{};
        const int looked = waitid(P_PID, static_cast<id_t>(s.pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (looked != 0 && errno == ECHILD) {
            s.ended = true; // reaped already: never wait for it again
            return false;
        }
        if (looked == 0 && info.si_pid == s.pid) {
            // Gone, not yet reaped: its group is still its own to kill.
            killpg(s.pid, SIGKILL);
            drain(s.channel, channel);
            drain(s.plugin_output, plugin_output);
            int status = 0;
            while (waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
            }
            running_group.store(0);
            if (s.terminal)
                take_terminal_back();
            s.end = WIFSIGNALED(status) ? ProcessEnd{ProcessEnd::Kind::signalled, static_cast<unsigned long>(WTERMSIG(status))}
                                        : ProcessEnd{ProcessEnd::Kind::exited, static_cast<unsigned long>(WEXITSTATUS(status))};
            s.ended = true;
            end_adopted_descendants();
            return false;
        }
        if (got || Clock::now() >= until)
            return true;
    }
}

const CallBoard &WorkerProcess::board() const { return *system_->board; }

void WorkerProcess::kill()
{
    if (!system_->ended && system_->pid > 0)
        killpg(system_->pid, SIGKILL);
}

ProcessEnd WorkerProcess::end() const { return system_->end; }

// SIGPIPE held back for the write, and the one it raised taken back: a
// reader that closed our output is a failed write here, with its message,
// not the end of grinprobe.
bool write_standard(int stream, const char *data, std::size_t size, std::string &why, bool &reader_closed)
{
    sigset_t pipe_only, before;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
    int error = 0;
    while (size > 0) {
        const ssize_t wrote = write(stream, data, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            error = wrote < 0 ? errno : EIO;
            break;
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    if (error == EPIPE) {
        reader_closed = true;
        const timespec now{};
        if (!sigismember(&before, SIGPIPE))
            sigtimedwait(&pipe_only, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (error != 0)
        why = std::strerror(error);
    return error == 0;
}

void end_quietly_on_crash()
{
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
}

} // namespace grin
