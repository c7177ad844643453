// cli_parse.h -- reading grinprobe's arguments, and the help that says how.
//
// parse_command_line turns the arguments into an Invocation with every
// value read and checked, or throws UsageError.  The commands and their
// options come from one table (cli_table.h); the help and the usage are
// written from it.
#ifndef GRINPROBE_CLI_PARSE_H
#define GRINPROBE_CLI_PARSE_H

#include <string>
#include <vector>

#include "invocation.h"
#include "usage_error.h"

namespace grin {

Invocation parse_command_line(const std::vector<std::string> &args);

// The full help (for --help, on standard output) and the short usage with
// a correct call (after an argument error, on standard error).
std::string help_text(Command command);
std::string usage_text(Command command);

} // namespace grin

#endif
