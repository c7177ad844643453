// standard_output.h -- a full disk is never a silent success.
#ifndef GRINPROBE_STANDARD_OUTPUT_H
#define GRINPROBE_STANDARD_OUTPUT_H

#include <ostream>

namespace grin {

// Flushes standard output and reports a failed write on err: ok turns
// into failure (any other code stays).
int flush_standard_output(int code, std::ostream &err);

// Descriptors 0, 1 and 2 that are closed (`2>&-`) opened on /dev/null, as
// careful daemons do: no file opened later takes their numbers, and a
// worker is given all three.  POSIX; nothing elsewhere.
void open_closed_standard_streams();

} // namespace grin

#endif
