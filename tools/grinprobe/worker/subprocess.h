// subprocess.h -- this program started again as a worker process, a
// channel on which the worker reports, and how the worker ended.
//
// The worker gets our standard input, output and error (or our standard
// error for its output, where our output must stay ours) and one more
// pipe, whose write end it finds by the number given as its first
// argument.  posix_spawn of /proc/self/exe on Linux, CreateProcess of our
// own module on Windows: nothing of the parent is shared but those handles.
#ifndef GRINPROBE_SUBPROCESS_H
#define GRINPROBE_SUBPROCESS_H

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace grin {

// How a process ended.
struct ProcessEnd {
    enum class Kind {
        exited,    // by exit or a return from main: code is its status
        signalled, // POSIX: killed by signal `code`
        exception, // Windows: ended by the unhandled exception `code` (0xC0000005, ...)
    };
    Kind kind = Kind::exited;
    unsigned long code = 0;
};

// "SIGSEGV (segmentation fault)", "an access violation (0xC0000005)", ...
std::string describe_crash(const ProcessEnd &end);

// Whether the process was ended for writing to a pipe nobody reads
// (POSIX SIGPIPE: `grinprobe eval ... | head`); no fault of the plug-in.
bool ended_by_closed_output(const ProcessEnd &end);

class SpawnError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WorkerProcess {
public:
    // Starts `this program <channel> args...`; throws SpawnError.
    WorkerProcess(const std::vector<std::string> &args, bool output_to_error);
    ~WorkerProcess(); // kills the worker if it still runs, and waits for it
    WorkerProcess(const WorkerProcess &) = delete;
    WorkerProcess &operator=(const WorkerProcess &) = delete;

    enum class Read { line, end, timeout };
    // The next line the worker wrote, without its '\n'; `end` once the
    // worker has closed the channel (it ended); `timeout` when `seconds`
    // pass first (seconds <= 0: wait as long as it takes).
    Read next_line(std::string &line, double seconds);

    void kill();
    ProcessEnd wait(); // once

    struct System; // the platform's handles

private:
    std::unique_ptr<System> system_;
    std::string buffer_; // read, not yet returned
    bool closed_ = false;
    bool waited_ = false;
};

// The channel as the worker sees it: the number it was given.
class WorkerChannel {
public:
    explicit WorkerChannel(const std::string &number); // throws std::invalid_argument
    // One whole line, '\n' added, written at once; safe from any thread
    // when the caller serialises (see worker.cpp).
    void send(const std::string &line);

private:
    std::intptr_t handle_;
};

// What a crash in this process should look like from outside: no core
// file, no debugger, no dialog; on Windows the exception code as the exit
// status.  For the worker, before it loads anything.
void end_quietly_on_crash();

} // namespace grin

#endif
