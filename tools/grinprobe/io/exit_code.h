// exit_code.h -- what grinprobe's exit status means.
#ifndef GRINPROBE_EXIT_CODE_H
#define GRINPROBE_EXIT_CODE_H

namespace grin {

// The process's exit status.
enum class ExitCode : int {
    ok = 0,      // done; every check passed
    failure = 1, // a check failed, or a run-time failure (e.g. writing the output)
    usage = 2,   // usage or input error: a bad argument, an unreadable input, a refused plug-in
};

} // namespace grin

#endif
