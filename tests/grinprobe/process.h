// process.h -- run a program as a child process, as a user's shell would:
// given arguments and standard input, with standard output and error caught.
#ifndef GRINPROBE_TESTS_PROCESS_H
#define GRINPROBE_TESTS_PROCESS_H

#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
    int exit_code;   // 128 + signal number when a signal ended it (POSIX)
    std::string out; // standard output, line ends as "\n"
    std::string err; // standard error, likewise
};

// Runs program with args; input is its whole standard input.  When
// stdout_path is given, standard output goes there instead (e.g. /dev/full)
// and `out` stays empty.
ProcessResult run_process(const std::string &program, const std::vector<std::string> &args,
                          const std::string &input, const std::string &stdout_path = "");

} // namespace testing_support

#endif
