// check_internal.h -- what the checks share: one evaluation's values, the
// call that makes it, and how values read in a message.
#ifndef GRINPROBE_CHECK_INTERNAL_H
#define GRINPROBE_CHECK_INTERNAL_H

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "evaluation.h"
#include "format.h"

namespace grin {
namespace check_detail {

using Point = std::array<double, 3>;

inline bool same_bits(const Values &a, const Values &b)
{
    return std::memcmp(&a.n, &b.n, sizeof a.n) == 0 && std::memcmp(a.ngradn.data(), b.ngradn.data(), sizeof a.ngradn) == 0;
}

// One evaluation, the careful way (evaluation.h).
inline Values evaluate(const CheckTarget &t, const Point &p, void *reserved = nullptr)
{
    return grin::evaluate(t.evaluator, t.profile, p, reserved);
}

inline std::string values_text(const Values &v)
{
    return "n " + format_with("%a", v.n) + ", n grad n " + point_text(v.ngradn, "%a");
}

inline bool all_finite(const Values &v)
{
    return std::isfinite(v.n) && std::isfinite(v.ngradn[0]) && std::isfinite(v.ngradn[1]) && std::isfinite(v.ngradn[2]);
}

// Which of [first, last) differ from the fill, as "tag[-1], tag[4]".
template <typename Changed>
std::string offsets_text(const char *name, int first, int last, Changed changed)
{
    std::string text;
    for (int i = first; i < last; ++i)
        if (changed(i))
            text += (text.empty() ? "" : ", ") + std::string(name) + "[" + std::to_string(i) + "]";
    return text;
}

// The checks, each over the points and their first values where it needs them.
CheckResult check_gradient(const CheckTarget &t, const CheckSettings &settings,
                           const std::vector<Point> &points, const std::vector<Values> &values);
CheckResult check_repeat(const CheckTarget &t, const std::vector<Point> &points,
                         const std::vector<Values> &values);
CheckResult check_reserved(const CheckTarget &t, const std::vector<Point> &points,
                           const std::vector<Values> &values);
CheckResult check_type_query(const CheckTarget &t);
CheckResult check_outputs(const CheckTarget &t, const std::vector<Point> &points);
CheckResult check_threads(const CheckTarget &t, const std::vector<Point> &points,
                          const std::vector<Values> &values);
CheckResult check_index(const std::vector<Point> &points, const std::vector<Values> &values);
// earlier: how an earlier step of the run changed the state, or "".
CheckResult check_fp_env(const CheckTarget &t, const std::vector<Point> &points, const std::string &earlier);
CheckResult check_calling(const CheckTarget &t);
CheckResult check_against(const CheckTarget &t, const std::vector<Point> &points,
                          const std::vector<Values> &values);

} // namespace check_detail
} // namespace grin

#endif
