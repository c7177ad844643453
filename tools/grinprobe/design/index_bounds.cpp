// index_bounds.cpp -- the exact extremes of the profile over the element.
#include "index_bounds.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace grin {

namespace {

// n''(r) = 2 a2 + 6 a3 r + 12 a4 r^2: its real roots strictly inside (lo, hi).
std::vector<double> curvature_roots(const Profile &p, double lo, double hi)
{
    const double a = 12 * p.coef[3], b = 6 * p.coef[2], c = 2 * p.coef[1];
    std::vector<double> roots;
    if (a == 0) {
        if (b != 0)
            roots.push_back(-c / b);
    } else {
        const double disc = b * b - 4 * a * c;
        if (disc >= 0) {
            // The root that does not cancel, then the other from their product.
            const double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
            if (q != 0) {
                roots.push_back(q / a);
                roots.push_back(c / q);
            } else {
                roots.push_back(0);
            }
        }
    }
    std::vector<double> inside;
    for (const double r : roots)
        if (r > lo && r < hi)
            inside.push_back(r);
    std::sort(inside.begin(), inside.end());
    return inside;
}

// A root of n' on [lo, hi], where n' is monotone and changes sign: bisection
// until the bracket cannot shrink.
double slope_root(const Profile &p, double lo, double hi)
{
    const bool rising = profile_slope(p, lo) < 0;
    for (int i = 0; i < 200; ++i) {
        const double mid = lo + (hi - lo) / 2;
        if (mid <= lo || mid >= hi)
            break;
        (profile_slope(p, mid) < 0) == rising ? lo = mid : hi = mid;
    }
    return lo + (hi - lo) / 2;
}

template <typename F>
Extremes extremes_at(const std::vector<double> &candidates, F value)
{
    Extremes e{HUGE_VAL, 0, -HUGE_VAL, 0};
    for (const double r : candidates) {
        const double v = value(r);
        if (v < e.low)
            e = {v, r, e.high, e.r_high};
        if (v > e.high)
            e = {e.low, e.r_low, v, r};
    }
    return e;
}

} // namespace

RadialExtent radial_extent(const Element &element, const Profile &profile)
{
    const Vec3 centre{0, 0, 1 / profile.coef[4]};
    if (element.kind == Element::Kind::ball && element.ball.centre.z == centre.z)
        return {0, element.ball.radius};
    double near = HUGE_VAL, far = 0;
    for (const Vec3 &p : meridional_outline(element, 4096)) {
        const double d = std::hypot(p.y, p.z - centre.z);
        near = std::min(near, d);
        far = std::max(far, d);
    }
    return {inside(element, centre) ? 0 : near, far};
}

Extremes index_extremes(const Profile &profile, const RadialExtent &extent)
{
    std::vector<double> candidates = {extent.r_min, extent.r_max};
    std::vector<double> ends = {extent.r_min};
    for (const double r : curvature_roots(profile, extent.r_min, extent.r_max))
        ends.push_back(r);
    ends.push_back(extent.r_max);
    for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
        const double s0 = profile_slope(profile, ends[i]), s1 = profile_slope(profile, ends[i + 1]);
        if ((s0 < 0 && s1 > 0) || (s0 > 0 && s1 < 0))
            candidates.push_back(slope_root(profile, ends[i], ends[i + 1]));
    }
    return extremes_at(candidates, [&](double r) { return profile_index(profile, r); });
}

Extremes slope_extremes(const Profile &profile, const RadialExtent &extent)
{
    std::vector<double> candidates = {extent.r_min, extent.r_max};
    for (const double r : curvature_roots(profile, extent.r_min, extent.r_max))
        candidates.push_back(r);
    return extremes_at(candidates, [&](double r) { return profile_slope(profile, r); });
}

} // namespace grin
