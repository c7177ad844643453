// cli.h -- grinprobe as a program: arguments in, exit status out.
//
// run_cli does the whole job of the program on given streams, so the
// tests can drive it in-process.
#ifndef GRINPROBE_CLI_H
#define GRINPROBE_CLI_H

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "exit_code.h"
#include "invocation.h"

namespace grin {

// What a bug report needs: version, compiler, target, floating-point flags.
std::string version_text();

// The program: parses args, runs the command in a worker process (the
// plug-in is never loaded in this one), returns the exit code.
int run_cli(const std::vector<std::string> &args, std::istream &in, std::ostream &out,
            std::ostream &err);

} // namespace grin

#endif
