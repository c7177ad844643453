// standard_output.cpp -- standard output flushed, and its errors reported.
#include "standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "exit_code.h"

namespace grin {

// Flushes the C++ stream first, then the C buffer it may feed, and folds both outcomes into the
// exit code.
int flush_standard_output(int code, std::ostream &err)
{
    errno = 0;
    std::cout.flush();
    bool failed = !std::cout;
    int why = errno;
    if (std::fflush(stdout) != 0) {
        failed = true;
        why = errno;
    }
    // The error flag is sticky, so a write that failed earlier still counts when this flush
    // succeeds; `why` may then be 0.
    if (std::ferror(stdout))
        failed = true;
    if (!failed)
        return code;
    err << "grinprobe: error: writing standard output: " << (why ? std::strerror(why) : "write failed") << '\n';
    return code == static_cast<int>(ExitCode::ok) ? static_cast<int>(ExitCode::failure) : code;
}

} // namespace grin
