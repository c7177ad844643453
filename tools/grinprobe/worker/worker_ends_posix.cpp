// worker_ends_posix.cpp -- the worker's side on POSIX: what its parent gave
// it moved out of the plug-in's reach, and the worker's end tied to the
// parent's.
#include "subprocess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <vector>
#include <sys/resource.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "handle_stream.h"
#include "posix_descriptors.h"

namespace grin {

namespace {

// The parent died (PR_SET_PDEATHSIG) or we were told to end: the whole
// group goes, the plug-in's children with us.
extern "C" void end_the_group(int)
{
    if (getpgrp() == getpid())
        kill(0, SIGKILL);
    _exit(1);
}

// The parent's end, seen without any signal: a thread that waits on a copy
// of the channel's write end, which reports an error once its only reader,
// the parent, is gone (or the plug-in closed the copy: no report could go
// out then).  A plug-in that handles SIGTERM, blocks every signal or resets
// the parent-death signal cannot keep the worker alive past its parent.
// (The parent-death signal stays SIGTERM, to our handler: SIGKILL would end
// the worker before it could end its group.)
void watch_for_the_parents_end(int channel_end, int lowest)
{
    const int channel = fcntl(channel_end, F_DUPFD_CLOEXEC, lowest);
    if (channel < 0)
        return;
    try {
        std::thread([channel] {
            pollfd p{channel, 0, 0};
            while (poll(&p, 1, -1) < 0 || !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            }
            end_the_group(0);
        }).detach();
    } catch (const std::system_error &) {
        // No thread to be had: the parent-death signal alone, then.
    }
}

// Where the worker's private descriptors go: at a number drawn for each
// run near the top of the descriptor limit, at least 100.  The limit is
// then lowered to that number (private_limit), so that a plug-in that
// writes to, or dup2()s onto, every descriptor up to its limit never
// reaches them: a descriptor at or above the limit cannot be a dup2()
// target.  The plug-in keeps all the descriptors below.
int random_private_lowest()
{
    rlimit limit{};
    long highest = 1024;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        highest = static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 1u << 16));
    const long top = highest - 16; // room for the handful of ours
    if (top <= 100)
        return 100;
    const long room = std::min(top - 100, 256L);
    std::random_device random;
    return static_cast<int>(top - std::uniform_int_distribution<long>(0, room - 1)(random));
}

// The soft descriptor limit lowered to `lowest`, where ours begin (never
// raised: a limit already below leaves ours out of reach as it is).
void private_limit(int lowest)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > static_cast<rlim_t>(lowest))) {
        limit.rlim_cur = static_cast<rlim_t>(lowest);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Every descriptor but 0-2 that is not close-on-exec: what the worker
// inherited from its caller (exec closed the rest) is not the plug-in's.
// Its own, made since, are all close-on-exec.
void close_inherited()
{
    std::vector<int> open_now;
    if (DIR *folder = opendir("/proc/self/fd")) {
        const int own = dirfd(folder);
        while (const dirent *entry = readdir(folder)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd > 2 && fd != own)
                open_now.push_back(fd);
        }
        closedir(folder);
    }
    for (const int fd : open_now) {
        const int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            close(fd);
    }
}

} // namespace

bool write_handle(std::intptr_t handle, const char *data, std::size_t size, std::string &why)
{
    while (size > 0) {
        const ssize_t wrote = write(static_cast<int>(handle), data, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            why = std::strerror(wrote < 0 ? errno : EIO);
            return false;
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

long read_handle(std::intptr_t handle, char *data, std::size_t size)
{
    for (;;) {
        const ssize_t got = read(static_cast<int>(handle), data, size);
        if (got < 0 && errno == EINTR)
            continue;
        return static_cast<long>(got);
    }
}

struct WorkerEnds::System {
    int channel = -1, in = -1;
    int plugin_output = -1; // a copy, for a plug-in that closes 1 or 2
    CallBoard *board = nullptr;
    std::unique_ptr<HandleInput> input;
};

WorkerEnds::WorkerEnds(const std::string &given) : system_(std::make_unique<System>())
{
    int numbers[4];
    std::size_t at = 0;
    for (int &n : numbers) {
        std::size_t used = 0;
        n = std::stoi(given.substr(at), &used);
        at += used + 1;
    }
    if (numbers[0] != channel_fd || numbers[1] != plugin_output_fd || numbers[2] != board_fd ||
        fcntl(channel_fd, F_GETFD) < 0 || fcntl(plugin_output_fd, F_GETFD) < 0 || fcntl(board_fd, F_GETFD) < 0)
        throw std::invalid_argument("no channel " + given);

    // Dies with the parent, and takes its group along.
    struct sigaction action {};
    action.sa_handler = end_the_group;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != static_cast<pid_t>(numbers[3]))
        end_the_group(0); // it died before we could ask

    System &s = *system_;
    void *board = mmap(nullptr, sizeof(CallBoard), PROT_READ | PROT_WRITE, MAP_SHARED, board_fd, 0);
    close(board_fd);
    if (board == MAP_FAILED)
        throw std::invalid_argument("cannot map the call board");
    s.board = static_cast<CallBoard *>(board);
    const int lowest = random_private_lowest();
    s.channel = move_high(channel_fd, lowest);
    watch_for_the_parents_end(s.channel, lowest);
    s.in = move_high(0, lowest);
    // The command's output and the worker's messages go on the channel:
    // the real standard output and error are the parent's alone.
    close(1);
    close(2);
    s.plugin_output = move_high(plugin_output_fd, lowest);
    close_inherited();
    private_limit(lowest);
    mend_standard_descriptors();
    s.input = std::make_unique<HandleInput>(s.in);
}

// 0 an empty input, 1 and 2 the plug-in's pipe: whichever of them is
// closed (the worker's moves closed all three; a plug-in may close them) is
// opened again, so that no file of the workbench's lands there.
void WorkerEnds::mend_standard_descriptors()
{
    if (fcntl(0, F_GETFD) < 0) {
        const int nothing = open("/dev/null", O_RDONLY);
        if (nothing > 0) {
            dup2(nothing, 0);
            close(nothing);
        }
    }
    for (const int fd : {1, 2})
        if (fcntl(fd, F_GETFD) < 0 && system_->plugin_output >= 0)
            dup2(system_->plugin_output, fd);
}

// The board stays mapped: what runs at exit may still mark a call on it.
WorkerEnds::~WorkerEnds() = default;

bool WorkerEnds::send(const std::string &bytes)
{
    std::string why;
    return write_handle(system_->channel, bytes.data(), bytes.size(), why);
}

std::streambuf &WorkerEnds::input() { return *system_->input; }
bool WorkerEnds::input_is_terminal() const { return system_->in >= 0 && isatty(system_->in); }
CallBoard *WorkerEnds::board() { return system_->board; }

} // namespace grin
