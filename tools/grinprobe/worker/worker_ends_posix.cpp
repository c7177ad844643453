// worker_ends_posix.cpp -- the worker's side on POSIX: what its parent gave
// it moved out of the plug-in's reach, and the worker's end tied to the
// parent's.
#include "subprocess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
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
void watch_for_the_parents_end(int channel_end)
{
    const int channel = fcntl(channel_end, F_DUPFD_CLOEXEC, 100);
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
    int channel = -1, in = -1, out = -1, err = -1;
    CallBoard *board = nullptr;
    std::unique_ptr<HandleInput> input;
    std::unique_ptr<HandleOutput> output, error;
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
    s.channel = move_high(channel_fd, 100);
    watch_for_the_parents_end(s.channel);
    s.in = move_high(0, 100);
    s.out = move_high(1, 100);
    s.err = move_high(2, 100);
    dup2(plugin_output_fd, 1);
    dup2(plugin_output_fd, 2);
    close(plugin_output_fd);
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing >= 0) {
        dup2(nothing, 0);
        close(nothing);
    }
    s.input = std::make_unique<HandleInput>(s.in);
    s.output = std::make_unique<HandleOutput>(s.out, false);
    s.error = std::make_unique<HandleOutput>(s.err, false);
}

// The board stays mapped: what runs at exit may still mark a call on it.
WorkerEnds::~WorkerEnds()
{
    system_->output.reset();
    system_->error.reset();
}

bool WorkerEnds::send(const std::string &bytes)
{
    std::string why;
    return write_handle(system_->channel, bytes.data(), bytes.size(), why);
}

std::streambuf &WorkerEnds::input() { return *system_->input; }
std::streambuf &WorkerEnds::output() { return *system_->output; }
std::streambuf &WorkerEnds::error() { return *system_->error; }
bool WorkerEnds::input_is_terminal() const { return system_->in >= 0 && isatty(system_->in); }
std::string WorkerEnds::output_failure() const { return system_->output->failure(); }
CallBoard *WorkerEnds::board() { return system_->board; }

} // namespace grin
