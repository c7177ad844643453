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
    const double c = 1 / profile.coef[4];
    if (element.kind == Element::Kind::ball) {
        const double d = std::fabs(element.ball.centre.z - c), R = element.ball.radius;
        return {std::max(0.0, d - R), d + R};
    }
    // Over a spherical cap about a centre on the axis, or a plane across it,
    // the distance from a point on the axis changes monotonically from the
    // vertex to the rim; along the rim's cylinder it is least level with the
    // point.  So the extremes lie at the vertices, the rim's edges, or the
    // rim level with the centre.
    const Lens &l = element.lens;
    const auto sag = [&](double curvature) {
        return curvature * l.semi_diameter * l.semi_diameter /
               (1 + std::sqrt(1 - curvature * curvature * l.semi_diameter * l.semi_diameter));
    };
    const double front_edge = sag(l.c1), back_edge = l.thickness + sag(l.c2);
    std::vector<double> d = {std::fabs(c), std::fabs(l.thickness - c), std::hypot(l.semi_diameter, front_edge - c),
                             std::hypot(l.semi_diameter, back_edge - c)};
    if (c > std::min(front_edge, back_edge) && c < std::max(front_edge, back_edge))
        d.push_back(l.semi_diameter);
    const double near = *std::min_element(d.begin(), d.end()), far = *std::max_element(d.begin(), d.end());
    return {inside(element, {0, 0, c}) ? 0 : near, far};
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
