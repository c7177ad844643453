// error_report.h -- the one shape of an error message:
//
//     grinprobe: error: ACTION: THING: REASON
//
// ACTION is what was being done ("loading plug-in", "trace --svg",
// "writing standard output"), THING what it was done to (a path, already
// printable() or quoted()), REASON why it failed; then a line end.  A
// message that came whole from an exception ("ACTION: REASON" in its text)
// is passed as one part.
#ifndef GRINPROBE_ERROR_REPORT_H
#define GRINPROBE_ERROR_REPORT_H

#include <ostream>
#include <string>

namespace grin {

std::string error_text(const std::string &message);
std::string error_text(const std::string &action, const std::string &reason);
std::string error_text(const std::string &action, const std::string &thing, const std::string &reason);

// The same, written to err.
void report_error(std::ostream &err, const std::string &message);
void report_error(std::ostream &err, const std::string &action, const std::string &reason);
void report_error(std::ostream &err, const std::string &action, const std::string &thing, const std::string &reason);

} // namespace grin

#endif
