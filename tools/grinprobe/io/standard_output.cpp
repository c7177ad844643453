// standard_output.cpp -- standard output flushed, and its errors reported.
#include "standard_output.h"
#include "error_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "exit_code.h"

namespace grin {

// Pushes buffered output out through both the C++ stream and C stdio, folds a failure into the
// exit code, and on POSIX fills standard descriptors that are closed.
int flush_standard_output(int code, std::ostream &err)
{
    // Cleared first, so a stale errno is not reported as the reason.
    errno = 0;
    std::cout.flush();
    bool failed = !std::cout;
    int why = errno;
    if (std::fflush(stdout) != 0) {
        failed = true;
        why = errno;
    }
    // The stdio error flag is sticky: a write that failed earlier shows here even when this last
    // flush succeeds.
    if (std::ferror(stdout))
        failed = true;
    if (!failed)
        return code;
    report_error(err, "writing standard output", why ? std::strerror(why) : "write failed");
    return code == static_cast<int>(ExitCode::ok) ? static_cast<int>(ExitCode::failure) : code;
}

void open_closed_standard_streams()
{
#if !defined(_WIN32)
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            // The lowest free number: fd itself, the ones below being open.
            const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd)
                close(opened);
        }
#endif
}

} // namespace grin
