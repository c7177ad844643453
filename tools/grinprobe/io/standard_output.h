// standard_output.h -- a full disk is never a silent success.
#ifndef GRINPROBE_STANDARD_OUTPUT_H
#define GRINPROBE_STANDARD_OUTPUT_H

#include <ostream>

namespace grin {

// Flushes standard output and reports a failed write on err: ok turns
// into failure (any other code stays).
int flush_standard_output(int code, std::ostream &err);

} // namespace grin

#endif
