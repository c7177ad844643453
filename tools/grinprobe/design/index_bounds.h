// index_bounds.h -- the index a profile takes over everything an element
// reaches: n(r) = n0 + a1 r + a2 r^2 + a3 r^3 + a4 r^4 for r between the
// nearest and the farthest point of the element from the profile's centre
// (0, 0, 1/k).
//
// The extent: a ball about the centre spans [0, R]; a lens, its nearest
// and farthest points from the centre (0 when the centre lies inside),
// which lie at its vertices or on its rim.  On that interval the
// extremes of n are exact: at the ends or where n' = 0, and n' (a cubic) is
// monotone between the roots of n'' (a quadratic, in closed form), so each
// of its roots is bracketed and found by bisection to the last bit.  The
// extremes of n' are at the ends or at the roots of n''.
#ifndef GRINPROBE_INDEX_BOUNDS_H
#define GRINPROBE_INDEX_BOUNDS_H

#include "element.h"
#include "profile.h"

namespace grin {

struct RadialExtent {
    double r_min, r_max;
};

RadialExtent radial_extent(const Element &element, const Profile &profile);

// The least and greatest value over the extent, and where they are.
struct Extremes {
    double low, r_low, high, r_high;
};

Extremes index_extremes(const Profile &profile, const RadialExtent &extent);
Extremes slope_extremes(const Profile &profile, const RadialExtent &extent); // of dn/dr

inline double profile_index(const Profile &p, double r)
{
    const auto &a = p.coef;
    return p.n0 + r * (a[0] + r * (a[1] + r * (a[2] + r * a[3])));
}

inline double profile_slope(const Profile &p, double r)
{
    const auto &a = p.coef;
    return a[0] + r * (2 * a[1] + r * (3 * a[2] + r * 4 * a[3]));
}

} // namespace grin

#endif
