// posix_descriptors.h -- the descriptors a POSIX worker is started with,
// and the move that takes them out of the plug-in's reach.
#ifndef GRINPROBE_POSIX_DESCRIPTORS_H
#define GRINPROBE_POSIX_DESCRIPTORS_H

#include <fcntl.h>
#include <unistd.h>

namespace grin {

// Where the worker finds what its parent gave it, until it moves them.
constexpr int channel_fd = 3, plugin_output_fd = 4, board_fd = 5;

// A copy of fd at `lowest` or above, closed at exec; the original closed.
inline int move_high(int fd, int lowest)
{
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, lowest);
    if (copy < 0)
        copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy >= 0)
        close(fd);
    return copy;
}

} // namespace grin

#endif
