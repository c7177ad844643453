// process.h -- run a program as a child process, as a user's shell would:
// given arguments and standard input, with standard output and error caught.
#ifndef GRINPROBE_TESTS_PROCESS_H
#define GRINPROBE_TESTS_PROCESS_H

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ProcessResult {
    int exit_code;   // 128 + signal number when a signal ended it (POSIX)
    std::string out; // standard output, line ends as "\n"
    std::string err; // standard error, likewise
};

// Variables set for the child, on top of ours.
using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs program with args; input is its whole standard input.  When
// stdout_path is given, standard output goes there instead (e.g. /dev/full)
// and `out` stays empty.
ProcessResult run_process(const std::string &program, const std::vector<std::string> &args,
                          const std::string &input, const std::string &stdout_path = "",
                          const Environment &environment = {});

// A child left running, its streams to files, for a test that ends it.
class StartedProcess {
public:
    StartedProcess(const std::string &program, const std::vector<std::string> &args);
    ~StartedProcess(); // kills it if it still runs
    StartedProcess(const StartedProcess &) = delete;
    StartedProcess &operator=(const StartedProcess &) = delete;
    // POSIX: SIGTERM (hard: SIGKILL); Windows: TerminateProcess either way.
    void terminate(bool hard);
    int wait(); // the exit code, 128 + signal for a signal

private:
    struct System;
    System *system_;
};

// Whether the process with this id still runs (a zombie does not).
bool process_alive(unsigned long pid);

// Whether it has ended within a few seconds.
bool gone_soon(unsigned long pid);

// A process id a program left in a file, once the file is there (within a
// few seconds); 0 if it never is.
unsigned long number_in(const std::string &file);

// A file's text, line ends as "\n".
std::string read_text(const std::string &path);

} // namespace testing_support

#endif
