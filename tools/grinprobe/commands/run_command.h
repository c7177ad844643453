// run_command.h -- the command of a read command line, in this process,
// with the plug-in loaded here.  The worker process runs it; the unit
// tests may.  Every command but check, which runs each of its checks in a
// worker of its own (isolate.h).
#ifndef GRINPROBE_RUN_COMMAND_H
#define GRINPROBE_RUN_COMMAND_H

#include <istream>
#include <ostream>

#include "exit_code.h"
#include "invocation.h"

namespace grin {

ExitCode run_command(const Invocation &inv, std::istream &in, std::ostream &out, std::ostream &err);

} // namespace grin

#endif
