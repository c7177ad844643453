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

// in_is_terminal: `in` reads a terminal, where eval with no points would
// wait for lines nobody knows to type.  Before the plug-in is unloaded, out
// and err are flushed: what the command made is out even if unloading
// crashes.
ExitCode run_command(const Invocation &inv, std::istream &in, bool in_is_terminal, std::ostream &out,
                     std::ostream &err);

} // namespace grin

#endif
