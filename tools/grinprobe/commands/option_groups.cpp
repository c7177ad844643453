// option_groups.cpp -- the numbers as the help shows them, and the groups
// joined.
#include "option_groups.h"

#include "format.h"

namespace grin {

// Formats numbers for the help text and joins option rows into one list. The list form and
// by_default both go through the single-number form, so a value looks the same wherever the help
// shows it.
std::string shown(double v)
{
    std::string text = format_double(v);
    const std::size_t e = text.find('e');
    if (e == std::string::npos)
        return text;
    std::string exponent = text.substr(e + 1);
    // The sign is read before the erase strips it with the zeros: "1e-09" becomes "1e-9", "1e+08"
    // becomes "1e8".
    const bool negative = exponent[0] == '-';
    exponent.erase(0, exponent.find_first_not_of("+-0"));
    return text.substr(0, e + 1) + (negative ? "-" : "") + exponent;
}

std::string shown(const double *values, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += (i ? "," : "") + shown(values[i]);
    return text;
}

std::string by_default(double v) { return " (default " + shown(v) + ")"; }

std::vector<Option> joined(std::initializer_list<std::vector<Option>> groups)
{
    std::vector<Option> rows;
    for (const std::vector<Option> &group : groups)
        rows.insert(rows.end(), group.begin(), group.end());
    return rows;
}

} // namespace grin
