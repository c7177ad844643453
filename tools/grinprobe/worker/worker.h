// worker.h -- grinprobe as its own worker process: the parent's job done
// here, with the plug-in loaded here, where a crash, an exit or a hang
// takes only this process.
//
// The parent (isolate.cpp) starts `grinprobe --as-worker ENDS KEY JOB ARGS`,
// ENDS naming what it gave the worker (subprocess.h: the channel, the pipe
// for the plug-in's output, the call board, the parent's id), KEY the
// key of the channel's frames (worker_protocol.h):
//   run ARGS           the command line ARGS, as the program would run it,
//                      on the inherited standard input (taken out of the
//                      plug-in's reach first); its output, its messages
//                      and its picture to the parent, on the channel
//   check FIRST ARGS   the checks of `check ARGS` from number FIRST on,
//                      each result sent on the channel
// and reads on the channel what is happening (worker_protocol.h), on the
// call board which call runs.  The flag is not in the help: no user has
// reason to type it.
#ifndef GRINPROBE_WORKER_H
#define GRINPROBE_WORKER_H

#include <functional>
#include <string>
#include <vector>

#include "invocation.h"

namespace grin {

inline constexpr const char *worker_flag = "--as-worker";

// The program's reading of a command line (its parser knows the command
// table; the worker knows none).  Throws on a line it refuses.
using CommandLineReader = std::function<Invocation(const std::vector<std::string> &)>;

// args: what follows the flag.  Returns the exit code.
int run_worker(const std::vector<std::string> &args, const CommandLineReader &read_command_line);

} // namespace grin

#endif
