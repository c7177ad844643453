// error_report.cpp -- "grinprobe: error: ACTION: THING: REASON".
#include "error_report.h"

namespace grin {

// Joins the parts of a message with ": " and passes the result to the one-part overload, which
// alone adds the prefix and line end, so the returned and the written forms of a message match.
std::string error_text(const std::string &message)
{
    return "grinprobe: error: " + message + "\n";
}

std::string error_text(const std::string &action, const std::string &reason)
{
    return error_text(action + ": " + reason);
}

std::string error_text(const std::string &action, const std::string &thing, const std::string &reason)
{
    // "trace", "a.csv" and "not found" become "grinprobe: error: trace: a.csv: not found".
    return error_text(action + ": " + thing + ": " + reason);
}

void report_error(std::ostream &err, const std::string &message)
{
    err << error_text(message);
}

void report_error(std::ostream &err, const std::string &action, const std::string &reason)
{
    err << error_text(action, reason);
}

void report_error(std::ostream &err, const std::string &action, const std::string &thing, const std::string &reason)
{
    err << error_text(action, thing, reason);
}

} // namespace grin
