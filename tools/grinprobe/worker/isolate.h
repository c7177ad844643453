// isolate.h -- the parent's side: every call into the plug-in is made in a
// worker process (worker.h), and how the worker ended is judged here.
//
// A crash is named by its signal (Windows: its exception), an exit the
// plug-in made without the worker's "done" by its exit code, and a worker
// silent for longer than the timeout is killed; each with the step and the
// point the worker last reported.  The commands themselves know nothing
// of this: any command of the table runs in a worker as it would here.
#ifndef GRINPROBE_ISOLATE_H
#define GRINPROBE_ISOLATE_H

#include <ostream>
#include <string>
#include <vector>

#include "exit_code.h"
#include "invocation.h"

namespace grin {

// The command line `args` (read into `inv` already) in one worker, on our
// standard streams: its exit code, or failure after a message on err.
ExitCode run_isolated(const std::vector<std::string> &args, const Invocation &inv, std::ostream &err);

// check: the checks in workers, a new one after each that crashed, ended
// the process or hung, so that every check reports; then the table on out.
ExitCode run_checks_isolated(const std::vector<std::string> &args, const Invocation &inv, std::ostream &out,
                             std::ostream &err);

} // namespace grin

#endif
