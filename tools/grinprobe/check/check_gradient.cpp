// check_gradient.cpp -- n grad n against 1/2 grad n^2 by central differences.
#include "check_internal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>


namespace grin {
namespace check_detail {

namespace {

// The length a difference step is measured against at p: the box's longest
// side, or, if larger, the distance of p from the profile's centre
// (0, 0, 1/k) or from the origin, whichever is nearer (a plug-in's profile
// varies about one of them; the coordinates' size alone says nothing when
// the box lies far from the origin about a centre nearby).  Never below
// 2^-30 of the largest coordinate, so that p +- h stays exact.
double step_scale(const CheckTarget &t, double side, const Point &p)
{
    const double size = std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])});
    double reach = size;
    const double zc = 1 / t.profile.coef[4];
    if (std::isfinite(zc))
        reach = std::min(reach, std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2] - zc)}));
    return std::max({side, reach, std::ldexp(size, -30), DBL_MIN});
}

// The difference step at p: 2^-17 of its scale, rounded down to a power
// of two so that p +- h and the divisor 4h are exact.
double difference_step(const CheckTarget &t, double side, const Point &p)
{
    int e;
    std::frexp(step_scale(t, side, p), &e);
    return std::ldexp(1.0, e - 18);
}

// 1/2 grad n^2 at p by central differences of step h, the largest |n| met
// on the way (for the rounding allowance), and whether every value was
// finite (the first that is not ends the estimate).
struct Estimate {
    Values values;
    double n_max;
    bool finite;
};

Estimate central_difference(const CheckTarget &t, const Point &p, const Values &v, double h)
{
    Estimate e{{v.n, {0, 0, 0}}, std::fabs(v.n), all_finite(v)};
    for (int i = 0; i < 3 && e.finite; ++i) {
        Point q = p;
        q[i] = p[i] + h;
        const double n_plus = evaluate(t, q).n;
        q[i] = p[i] - h;
        const double n_minus = evaluate(t, q).n;
        // 1/2 (n+^2 - n-^2) / 2h, factored to keep the cancellation in one place.
        e.values.ngradn[i] = (n_plus - n_minus) * (n_plus + n_minus) / (4 * h);
        e.n_max = std::max({e.n_max, std::fabs(n_plus), std::fabs(n_minus)});
        e.finite = std::isfinite(e.values.ngradn[i]);
    }
    return e;
}

// |v - estimate| relative to the estimate, or to the rounding allowance
// over the tolerance where that is longer; infinite for a non-finite one.
double relative_error(const Values &v, const Estimate &e, double h)
{
    if (!e.finite)
        return INFINITY;
    const std::array<double, 3> &g = e.values.ngradn;
    const double d[3] = {g[0] - v.ngradn[0], g[1] - v.ngradn[1], g[2] - v.ngradn[2]};
    const double miss = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double length = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    const double rounding = 64 * DBL_EPSILON * e.n_max * e.n_max / h;
    return miss == 0 ? 0 : miss / std::max(length, rounding / gradient_tolerance);
}

// The result's line for people, at its worst point.
std::string gradient_detail(const CheckResult &result, const Values &v, const Values &estimate)
{
    const std::string at = point_text(result.worst_point);
    if (!std::isfinite(result.worst_error))
        return "non-finite result at or beside " + at + ": " + values_text(v);
    if (result.passed)
        return "worst relative error " + format_with("%.2g", result.worst_error) + " at " + at + " (limit " +
               format_with("%g", gradient_tolerance) + ")";
    return "relative error " + format_with("%.3g", result.worst_error) + " at " + at + " exceeds " +
           format_with("%g", gradient_tolerance) + ": n grad n " + point_text(v.ngradn, "%.9g") +
           ", 1/2 grad n^2 " + point_text(estimate.ngradn, "%.9g");
}

} // namespace

// n grad n against 1/2 grad n^2 by central differences.
//
// The step suits the point's scale s (step_scale): h = 2^-17 s, rounded
// down to a power of two so that p +- h and the divisor 4h are exact.  The
// truncation error is then about (h/L)^2 for a profile that varies over a
// length L, and the rounding error about eps n^2 / h: far below the
// tolerance for any L that is not much shorter than the box.  The error is
// relative to the estimate, the reference here; where that is shorter than
// the rounding allowance over the tolerance, relative to that instead, so
// a constant profile passes and a wrong one still fails at the points
// where it matters.  An exact match is no error even where n is zero.
CheckResult check_gradient(const CheckTarget &t, const CheckSettings &settings,
                           const std::vector<Point> &points, const std::vector<Values> &values)
{
    if (points.empty())
        return {"gradient", true, "no points", false, {}, 0};
    double side = 0;
    for (int i = 0; i < 3; ++i)
        side = std::max(side, settings.box[i + 3] - settings.box[i]);

    CheckResult result{"gradient", true, "", true, {}, 0};
    std::size_t worst = 0;
    Values worst_estimate{};
    for (std::size_t k = 0; k < points.size(); ++k) {
        const double h = difference_step(t, side, points[k]);
        const Estimate estimate = central_difference(t, points[k], values[k], h);
        const double error = relative_error(values[k], estimate, h);
        if (k == 0 || error > result.worst_error) {
            result.worst_error = error;
            worst = k;
            worst_estimate = estimate.values;
        }
        if (!estimate.finite)
            break; // the first non-finite point is the one to show
    }
    result.worst_point = points[worst];
    result.passed = result.worst_error <= gradient_tolerance;
    result.detail = gradient_detail(result, values[worst], worst_estimate);
    return result;
}

} // namespace check_detail
} // namespace grin
