// subprocess.h -- this program started again as a worker process, what it
// is given, and how it ended.
//
// The parent gives the worker, besides its arguments: our standard input,
// output and error (our error for its output, where our output must stay
// ours); a channel on which it reports; a pipe for whatever the plug-in
// writes to its own standard output and error; and the call board
// (progress.h), in memory both share.  The worker and everything it starts
// run as one group, killed together: a process group of its own on POSIX,
// a job object that dies with its last handle on Windows.  The worker dies
// with its parent.
//
// The worker, before it loads the plug-in, takes all of these out of the
// plug-in's reach (WorkerEnds): the channel and the real standard input
// move to descriptors the plug-in does not know (on POSIX at numbers drawn
// at random above 100), closed in any program it starts; the real standard
// output and error are closed, the command's output and the worker's
// messages travel on the channel and the parent writes them; every other
// descriptor it inherited is closed; descriptors 0, 1 and 2 become an empty
// input and the pipe, and are opened so again when the plug-in closes one.
#ifndef GRINPROBE_SUBPROCESS_H
#define GRINPROBE_SUBPROCESS_H

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "call_board.h"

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

// Ctrl-C at a terminal that the worker held (POSIX): this process ends the
// same way, as a shell expects.  Otherwise nothing.
void pass_on_interrupt(const ProcessEnd &end);

class SpawnError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WorkerProcess {
public:
    // Starts `this program --as-worker ENDS args...`; throws SpawnError.
    // With hand_terminal, a worker that reads a terminal on its standard
    // input is given the terminal for that time (POSIX job control).
    WorkerProcess(const std::vector<std::string> &args, bool output_to_error, bool hand_terminal);
    ~WorkerProcess(); // kills the worker and all it started if it still runs, and waits for it
    WorkerProcess(const WorkerProcess &) = delete;
    WorkerProcess &operator=(const WorkerProcess &) = delete;

    // Waits up to `seconds` for the worker to write or end, and appends what
    // it wrote on the channel to `channel` and what the plug-in wrote to
    // `plugin_output`.  Returns false once the worker has ended (what it
    // started is killed then) and all it wrote before is read.  The worker's
    // end is its exit, not the channel's: a child of the plug-in may hold
    // the channel open.
    bool wait_for_output(double seconds, std::string &channel, std::string &plugin_output);

    const CallBoard &board() const;

    void kill();            // the worker and everything it started
    ProcessEnd end() const; // once wait_for_output has returned false

    struct System; // the platform's handles

private:
    std::unique_ptr<System> system_;
};

// The worker's side: the ends its parent gave it, taken out of the
// plug-in's reach before the plug-in loads.
class WorkerEnds {
public:
    // `given`: what followed --as-worker.  Throws std::invalid_argument.
    explicit WorkerEnds(const std::string &given);
    ~WorkerEnds();
    WorkerEnds(const WorkerEnds &) = delete;
    WorkerEnds &operator=(const WorkerEnds &) = delete;

    // Bytes on the channel, all at once; the caller serialises.  False when
    // the parent is gone.
    bool send(const std::string &bytes);

    // The real standard input, buffered; no locale of the plug-in's.  (The
    // command's output and error go on the channel, worker.cpp.)
    std::streambuf &input();
    bool input_is_terminal() const;

    CallBoard *board();

    // Descriptors 0-2 (POSIX) as the manual has them, where the plug-in
    // closed one: after loading, and at each step of the job.
    void mend_standard_descriptors();

    struct System;

private:
    std::unique_ptr<System> system_;
};

// The parent's own standard output (1) or error (2), written raw, all or
// nothing.  A reader that closed it (POSIX EPIPE) sets reader_closed and
// raises no SIGPIPE here.
bool write_standard(int stream, const char *data, std::size_t size, std::string &why, bool &reader_closed);

// What a crash in this process should look like from outside: no core
// file, no debugger, no dialog; on Windows the exception code as the exit
// status.  For the worker, before it loads anything.
void end_quietly_on_crash();

} // namespace grin

#endif
