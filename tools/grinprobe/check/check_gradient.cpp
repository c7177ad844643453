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
    double side = 0;
    for (int i = 0; i < 3; ++i)
        side = std::max(side, settings.box[i + 3] - settings.box[i]);

    CheckResult result{"gradient", true, "", true, {}, 0};
    std::size_t worst = 0;
    Values worst_estimate{};
    for (std::size_t k = 0; k < points.size(); ++k) {
        const Point &p = points[k];
        const Values &v = values[k];
        const double s = step_scale(t, side, p);
        int e;
        std::frexp(s, &e);
        const double h = std::ldexp(1.0, e - 18);

        Values estimate{v.n, {0, 0, 0}};
        bool finite = all_finite(v);
        double n_max = std::fabs(v.n);
        for (int i = 0; i < 3 && finite; ++i) {
            Point q = p;
            q[i] = p[i] + h;
            const double n_plus = evaluate(t, q).n;
            q[i] = p[i] - h;
            const double n_minus = evaluate(t, q).n;
            // 1/2 (n+^2 - n-^2) / 2h, factored to keep the cancellation in one place.
            estimate.g[i] = (n_plus - n_minus) * (n_plus + n_minus) / (4 * h);
            n_max = std::max({n_max, std::fabs(n_plus), std::fabs(n_minus)});
            finite = std::isfinite(estimate.g[i]);
        }

        double error;
        if (!finite) {
            error = INFINITY;
        } else {
            const double d[3] = {estimate.g[0] - v.g[0], estimate.g[1] - v.g[1], estimate.g[2] - v.g[2]};
            const double miss = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const double length = std::sqrt(estimate.g[0] * estimate.g[0] + estimate.g[1] * estimate.g[1] +
                                            estimate.g[2] * estimate.g[2]);
            const double rounding = 64 * DBL_EPSILON * n_max * n_max / h;
            error = miss == 0 ? 0 : miss / std::max(length, rounding / gradient_tolerance);
        }
        if (k == 0 || error > result.worst_error) {
            result.worst_error = error;
            worst = k;
            worst_estimate = estimate;
        }
        if (!finite)
            break; // the first non-finite point is the one to show
    }
    if (points.empty()) {
        result.has_worst = false;
        result.detail = "no points";
        return result;
    }
    result.worst_point = points[worst];
    result.passed = result.worst_error <= gradient_tolerance;
    const std::string at = point_text(points[worst]);
    if (!std::isfinite(result.worst_error)) {
        result.detail = "non-finite result at or beside " + at + ": " + values_text(values[worst]);
    } else if (result.passed) {
        result.detail = "worst relative error " + format_with("%.2g", result.worst_error) + " at " + at +
                        " (limit " + format_with("%g", gradient_tolerance) + ")";
    } else {
        const Values &v = values[worst];
        result.detail = "relative error " + format_with("%.3g", result.worst_error) + " at " + at + " exceeds " +
                        format_with("%g", gradient_tolerance) + ": n grad n (" + format_with("%.9g", v.g[0]) + ", " +
                        format_with("%.9g", v.g[1]) + ", " + format_with("%.9g", v.g[2]) + "), 1/2 grad n^2 (" +
                        format_with("%.9g", worst_estimate.g[0]) + ", " + format_with("%.9g", worst_estimate.g[1]) +
                        ", " + format_with("%.9g", worst_estimate.g[2]) + ")";
    }
    return result;
}

} // namespace check_detail
} // namespace grin
