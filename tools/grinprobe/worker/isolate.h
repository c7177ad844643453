// isolate.h -- the parent's side: every call into the plug-in is made in a
// worker process (worker.h), and how the worker ended is judged here.
//
// A crash is named by its signal (Windows: its exception), an exit the
// plug-in made (without the worker's "done", or other than it said) by its
// exit code, and a call into the plug-in that has not returned for the
// timeout gets the worker killed; each with the step the worker last
// reported and the point of the call on the call board.  Whatever the
// plug-in writes to its standard output and error is shown on ours,
// marked as the plug-in's.  The commands themselves know nothing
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
// standard streams: its exit code, or failure after a message on err.  Its
// picture is written here, and "wrote FILE" said on out or err.
ExitCode run_isolated(const std::vector<std::string> &args, const Invocation &inv, std::ostream &out,
                      std::ostream &err);

// check: the checks in workers, a new one after each that crashed, ended
// the process or hung, so that every check reports; then the table on out.
ExitCode run_checks_isolated(const std::vector<std::string> &args, const Invocation &inv, std::ostream &out,
                             std::ostream &err);

} // namespace grin

#endif
