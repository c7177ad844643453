// cli.h -- grinprobe as a program: arguments in, exit status out.
#ifndef GRINPROBE_CLI_H
#define GRINPROBE_CLI_H

#include <ostream>
#include <string>
#include <vector>

namespace grin {

// The program on the parent's side: reads the arguments, prints the help,
// the version or a usage error, and runs the command in a worker process
// (the plug-in is never loaded in this one); check's file to compare with
// is read here first.  Returns the exit code.
int run_cli(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace grin

#endif
