// focus_support.h -- what the focus tests share, beside the tracer's
// (trace_support.h): a ball about a centre on the axis, focus options, a
// comparison with the long double references, and a ball's first order by
// the ray invariant.
#ifndef GRINPROBE_TESTS_FOCUS_SUPPORT_H
#define GRINPROBE_TESTS_FOCUS_SUPPORT_H

#include <cmath>

#include <gtest/gtest.h>

#include "focus.h"
#include "lens_reference.h"
#include "trace_support.h"

namespace testing_support {

// A ball of radius `radius` about (0, 0, centre_z).
inline grin::Element ball(double centre_z, double radius)
{
    return {grin::Element::Kind::ball, grin::Ball{{0, 0, centre_z}, radius}, grin::Lens{}};
}

inline grin::FocusOptions options(double outside = 1, double aperture = 0, double field_deg = 0)
{
    grin::FocusOptions o;
    o.trace.outside_index = outside;
    o.aperture = aperture;
    o.field_deg = field_deg;
    return o;
}

// |got - want| <= tolerance |scale|, with the relative error in the message.
inline ::testing::AssertionResult within(double got, Real want, double tolerance, Real scale)
{
    const Real error = (static_cast<Real>(got) - want) / std::fabs(scale);
    if (std::fabs(error) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " against " << static_cast<double>(want) << ": off by "
                                         << static_cast<double>(error) << " of " << static_cast<double>(scale)
                                         << ", allowed " << tolerance;
}
inline ::testing::AssertionResult within(double got, Real want, double tolerance) { return within(got, want, tolerance, want); }

// The first-order figures of a ball about its profile's centre, from
// 1/f' by the ray invariant: principal planes through the centre.
struct BallFirstOrder {
    Real f_image, bfl, ffl, principal, focus;
};
inline BallFirstOrder ball_first_order(const Profile &p, Real R, Real N)
{
    const Real f = 1 / paraxial_ball_power(p, R, N);
    const Real c = p.centre.z;
    return {f, f - R, f - R, c, c + f};
}

} // namespace testing_support

#endif
