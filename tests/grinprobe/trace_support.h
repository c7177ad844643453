// trace_support.h -- what the tracer's tests share: the sample ball lens,
// elements by their numbers, and the field of a profile that names its
// centre, as the plug-in's field does.
#ifndef GRINPROBE_TESTS_TRACE_SUPPORT_H
#define GRINPROBE_TESTS_TRACE_SUPPORT_H

#include <cmath>

#include "ball_quadrature.h"
#include "trace.h"

namespace testing_support {

// The same, telling the tracer where the profile's centre is (where a1 != 0
// puts a kink), as the plug-in's field does.
inline grin::IndexField field_with_centre(const Profile &p) { return {profile_index, &p, true, p.centre}; }

// The sample lens: a ball of radius 2 touching the origin, n = 1.6 at its
// centre and 1.5 at its surface.
inline constexpr double sample_radius = 2;
inline const Profile sample{1.6, {0, -0.025, 0, 0}, {0, 0, 2}};
inline const grin::Element sample_ball{grin::Element::Kind::ball, grin::Ball{{0, 0, 2}, sample_radius}, grin::Lens{}};

inline grin::Element ball(grin::Vec3 centre, double radius)
{
    return {grin::Element::Kind::ball, grin::Ball{centre, radius}, grin::Lens{}};
}
inline grin::Element lens(double t, double c1, double c2, double sd)
{
    return {grin::Element::Kind::lens, grin::Ball{}, grin::Lens{t, c1, c2, sd}};
}

// Angle from +z towards +y of a direction in the y-z plane.
inline double meridional_angle(const grin::Vec3 &d) { return std::atan2(d.y, d.z); }

} // namespace testing_support

#endif
