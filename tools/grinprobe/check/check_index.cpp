// check_index.cpp -- the index is a positive normal number over the box.
#include "check_internal.h"

#include <cfloat>
#include <cmath>

namespace grin {
namespace check_detail {

namespace {

// Why n is no index a tracer can use, or "" if it is one.
std::string why_unusable(double n)
{
    if (std::isnan(n))
        return "not a number";
    if (std::isinf(n))
        return "infinite";
    if (n < 0)
        return "negative";
    if (n == 0)
        return "zero";
    if (n < DBL_MIN)
        return "subnormal (below 2^-1022)";
    return "";
}

} // namespace

// Snell's law and the ray equation divide by n, so n <= 0, a non-finite n
// and a subnormal one (whose square is zero) fail.  Below 1 is unusual but
// real (metals, plasmas, X-rays), so it is noted, not failed.
CheckResult check_index(const std::vector<Point> &points, const std::vector<Values> &values)
{
    if (points.empty())
        return {"index", true, "no points"};
    std::size_t low = 0, high = 0, below_one = 0;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const double n = values[k].n;
        const std::string why = why_unusable(n);
        if (!why.empty())
            return {"index", false,
                    "n = " + format_double(n) + " (" + format_with("%a", n) + ") at " + point_text(points[k]) +
                        " is " + why + ": an index must be a positive normal number"};
        if (n < values[low].n)
            low = k;
        if (n > values[high].n)
            high = k;
        below_one += n < 1 ? 1 : 0;
    }
    std::string detail = "n from " + format_double(values[low].n) + " to " + format_double(values[high].n) +
                         ", positive and normal at every point";
    if (below_one)
        detail += "; note: below 1 at " + std::to_string(below_one) + " of " + std::to_string(points.size()) +
                  " points (the lowest at " + point_text(points[low]) + "): rare, but some media are";
    return {"index", true, detail};
}

} // namespace check_detail
} // namespace grin
