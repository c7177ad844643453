// What stops a ray and what the tracer refuses: each status with the fields
// it has, extreme indices, steps refused up front, elements, rays and fans
// that cannot be, and where a fan's rays start.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ball_quadrature.h"
#include "trace.h"
#include "trace_support.h"

namespace {

using grin::Element;
using grin::Ray;
using grin::RayStatus;
using grin::RayTrace;
using grin::TraceOptions;
using grin::Vec3;

using testing_support::Profile;
using testing_support::ball;
using testing_support::field_of;
using testing_support::field_with_centre;
using testing_support::lens;
using testing_support::pi;
using testing_support::sample;
using testing_support::sample_ball;

// ---- What can stop a ray -------------------------------------------------------------

TEST(Statuses, EachStopIsReportedWithTheFieldsItHas)
{
    const Profile glass{1.5, {0, 0, 0, 0}, {0, 0, 0}};
    // n r peaks inside this ball (n + r n' = 0 at r = 1.63), so a ray
    // started tangentially at r = 1.4 turns back at r = 1.85 < 2 forever.
    const Profile orbit{1.6, {0, -0.2, 0, 0}, {0, 0, 2}};
    const Profile negative{-1, {0, 0, 0, 0}, {0, 0, 0}};
    const Element biconvex = lens(1.5, 0.2, -0.2, 1.8);
    const double s40 = std::sin(40 * pi / 180), c40 = std::cos(40 * pi / 180);
    struct Case {
        const char *what;
        const Profile *profile;
        Element element;
        Ray ray;
        double outside;  // index around the element
        int max_steps;   // the tracer's budget
        RayStatus status;
        bool entry, exit, direction; // which fields hold values
    };
    const Case cases[] = {
        {"through the ball", &sample, sample_ball, {{0, 1, -1}, {0, 0, 1}}, 1, 10000000,
         RayStatus::ok, true, true, true},
        // missed
        {"passes above the ball", &sample, sample_ball, {{0, 2.01, -1}, {0, 0, 1}}, 1, 10000000,
         RayStatus::missed, false, false, false},
        {"heads away from the ball", &sample, sample_ball, {{0, 0, -1}, {0, 0, -1}}, 1, 10000000,
         RayStatus::missed, false, false, false},
        {"passes beside the lens", &glass, biconvex, {{0, 1.81, -1}, {0, 0, 1}}, 1, 10000000,
         RayStatus::missed, false, false, false},
        // vignetted
        {"meets the lens's rim from outside", &glass, biconvex, {{0, 2.5, 0.75}, {0, -1, 0}}, 1,
         10000000, RayStatus::vignetted, true, false, false},
        {"leaves through the rim", &glass, biconvex, {{0, 0.5, -1}, {0, s40, c40}}, 1, 10000000,
         RayStatus::vignetted, true, true, false},
        // total internal reflection
        {"steep entry from a denser medium", &sample, sample_ball, {{0, 1.9, -1}, {0, 0, 1}}, 1.7,
         10000000, RayStatus::total_internal_reflection, true, false, false},
        {"steep exit from a plano-convex lens", &glass, lens(2, 0, -0.45, 2),
         {{0, 1.8, -1}, {0, 0, 1}}, 1, 10000000, RayStatus::total_internal_reflection, true, true,
         false},
        // given up
        {"held in an orbit", &orbit, sample_ball, {{0, 1.4, 2}, {0, 0, 1}}, 1, 10000000,
         RayStatus::step_limit, true, false, false},
        {"out of steps", &sample, sample_ball, {{0, 1, -1}, {0, 0, 1}}, 1, 2,
         RayStatus::step_limit, true, false, false},
        {"index not positive", &negative, sample_ball, {{0, 1, -1}, {0, 0, 1}}, 1, 10000000,
         RayStatus::invalid_index, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TraceOptions o;
        o.outside_index = c.outside;
        o.max_steps = c.max_steps;
        const RayTrace t = grin::trace_ray(field_of(*c.profile), c.element, c.ray, o);
        EXPECT_EQ(t.status, c.status) << grin::to_string(t.status);
        EXPECT_EQ(t.has_entry, c.entry);
        EXPECT_EQ(t.has_exit, c.exit);
        EXPECT_EQ(t.has_direction, c.direction);
        if (c.exit && c.status == RayStatus::vignetted) {
            EXPECT_NEAR(std::hypot(t.exit.x, t.exit.y), 1.8, 1e-12) << "stopped on the rim";
        }
    }
}

TEST(Statuses, AtTheCriticalAngleTheRayIsTotallyReflected)
{
    // Each row's ray meets the surface exactly at the critical angle (sin i
    // = n2 / n1 in exact arithmetic), where the refracted ray would graze
    // the surface; a ray a little inside that angle still passes.
    const Profile glass{1.5, {0, 0, 0, 0}, {0, 0, 2}};
    const Profile dense{2, {0, 0, 0, 0}, {0, 0, 2}};
    const Profile low_rim{1.6, {0, -0.3, 0, 0}, {0, 0, 2}}; // n(2) = 0.4
    struct Case {
        const char *what;
        const Profile *profile;
        double outside;
        Ray ray;
        RayStatus status;
    };
    const Case cases[] = {
        // Entering a ball of 1.5 from 1.6 at height 15/16 R: sin i = 1.5/1.6.
        {"entering glass from a denser medium", &glass, 1.6, {{0, 1.875, -1}, {0, 0, 1}},
         RayStatus::total_internal_reflection},
        {"entering where n(R) = 0.4, at height 0.4 R", &low_rim, 1, {{0, -0.8, -1}, {0, 0, 1}},
         RayStatus::total_internal_reflection},
        // From (0, 1, 2) along +z the ray meets the sphere at 30 degrees.
        {"leaving n = 2 at 30 degrees", &dense, 1, {{0, 1, 2}, {0, 0, 1}},
         RayStatus::total_internal_reflection},
        {"leaving n = 2 at 29.9 degrees", &dense, 1, {{0, 2 * std::sin(29.9 * pi / 180), 2}, {0, 0, 1}},
         RayStatus::ok},
        {"entering glass at height 0.99999 of critical", &glass, 1.6, {{0, 0.99999 * 1.875, -1}, {0, 0, 1}},
         RayStatus::ok},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TraceOptions o;
        o.outside_index = c.outside;
        const RayTrace t = grin::trace_ray(field_of(*c.profile), sample_ball, c.ray, o);
        EXPECT_EQ(t.status, c.status) << grin::to_string(t.status) << ": " << t.reason;
    }
}

TEST(Statuses, NoWrongOkWhereTheRayCouldNotBeTraced)
{
    // Each row once came back "ok" (or with the wrong status); now each
    // ends in the status the exact ray has, saying where.
    const Profile vanishing{-0.5, {0, 1, 0, 0}, {0, 0, 2}}; // n = r^2 - 1/2: zero at r = 1/sqrt(2)
    const Profile zero_at_surface{-1, {0.5, 0, 0, 0}, {0, 0, 2}}; // n(2) = 0
    const Profile dense{1e200, {0, 0, 0, 0}, {0, 0, 2}};
    struct Case {
        const char *what;
        const Profile *profile;
        Ray ray;
        int max_steps;
        RayStatus status;
        const char *reason; // a part of the reason
    };
    const Case cases[] = {
        {"starts on the surface heading out", &sample, {{0, 0, 4}, {0, 0, 1}}, 10000000,
         RayStatus::missed, "never crosses into the element"},
        {"runs into n = 0 on the axis", &vanishing, {{0, 0, -4}, {0, 0, 1}}, 10000000,
         RayStatus::invalid_index, "at (0, 0, 1.29289)"},
        {"n = 0 at the surface", &zero_at_surface, {{0, 1, -4}, {0, 0, 1}}, 10000000,
         RayStatus::invalid_index, "at the entry (0, 1, 0.267949)"},
        {"leaves n = 1e200 off the normal", &dense, {{0, 0.3, -4}, {0, 0, 1}}, 10000000,
         RayStatus::step_limit, "magnifies the direction's error"},
        {"out of steps", &sample, {{0, 1, -1}, {0, 0, 1}}, 2, RayStatus::step_limit, "its limit is 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TraceOptions o;
        o.max_steps = c.max_steps;
        const RayTrace t = grin::trace_ray(field_with_centre(*c.profile), sample_ball, c.ray, o);
        EXPECT_EQ(t.status, c.status) << grin::to_string(t.status) << ": " << t.reason;
        EXPECT_NE(t.reason.find(c.reason), std::string::npos) << t.reason;
        EXPECT_FALSE(t.has_direction);
    }
}

TEST(Statuses, ExtremeIndicesGiveExactAnswers)
{
    // The march runs in units of the entry's index: neither 1e200 nor
    // 1e-300 overflows, and a homogeneous ball passes a ray straight on
    // the axis, or (in a medium of its own index) anywhere.
    const Profile dense{1e200, {0, 0, 0, 0}, {0, 0, 2}};
    const RayTrace axial = grin::trace_ray(field_of(dense), sample_ball, Ray{{0, 0, -4}, {0, 0, 1}}, TraceOptions{});
    ASSERT_EQ(axial.status, RayStatus::ok) << axial.reason;
    EXPECT_EQ(axial.direction.z, 1);
    EXPECT_NEAR(axial.optical_path / 4e200, 1, 1e-15);

    const Profile thin{1e-300, {0, 0, 0, 0}, {0, 0, 2}};
    TraceOptions o;
    o.outside_index = 1e-300;
    const RayTrace t = grin::trace_ray(field_of(thin), sample_ball, Ray{{0, 1, -4}, {0, 0, 1}}, o);
    ASSERT_EQ(t.status, RayStatus::ok) << t.reason;
    EXPECT_NEAR(t.exit.z, 2 + std::sqrt(3.0), 1e-12);
    EXPECT_NEAR(t.exit.y, 1, 1e-12);
    EXPECT_NEAR(t.direction.y, 0, 1e-15);
    EXPECT_NEAR(t.optical_path / (1e-300 * 2 * std::sqrt(3.0)), 1, 1e-12);
}

TEST(Statuses, AStepTooSmallOrTooManyIsRefusedUpFront)
{
    using Q = grin::Invalid::Quantity;
    struct Case {
        const char *what;
        double step, tolerance, outside;
        int max_steps;
        Q quantity;         // at fault; none: the options are fine
        const char *reason; // a part of the reason
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"defaults", 0, 1e-9, 1, 10000000, Q::none, ""},
        {"a step below rounding", 1e-300, 1e-9, 1, 10000000, Q::step, "smallest usable step"},
        // 4e6 steps across the ball of diameter 4
        {"a step that needs more than the limit", 1e-6, 1e-9, 1, 1000000, Q::step, "needs about 4e+06 steps"},
        {"the same step within the limit", 1e-6, 1e-9, 1, 10000000, Q::none, ""},
        {"no step left", 0, 1e-9, 1, 0, Q::max_steps, "leaves no step to take"},
        {"no medium", 0, 1e-9, 0, 10000000, Q::outside_index, "outside index 0"},
        // the tolerance: 1e-14 to 0.1 rad, both ends included
        {"the finest tolerance", 0, 1e-14, 1, 10000000, Q::none, ""},
        {"the loosest tolerance", 0, 0.1, 1, 10000000, Q::none, ""},
        {"a tolerance below rounding", 0, 1e-15, 1, 10000000, Q::tolerance, "tolerance 1e-15 rad is outside"},
        {"a tolerance of 0", 0, 0, 1, 10000000, Q::tolerance, "tolerance 0 rad"},
        {"a tolerance too loose", 0, 0.11, 1, 10000000, Q::tolerance, "tolerance 0.11 rad"},
        {"a tolerance NaN", 0, nan, 1, 10000000, Q::tolerance, "tolerance nan"},
        {"a fixed step needs no tolerance", 0.01, 0, 1, 10000000, Q::none, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TraceOptions o;
        o.step = c.step;
        o.tolerance = c.tolerance;
        o.outside_index = c.outside;
        o.max_steps = c.max_steps;
        const grin::Invalid why = grin::why_invalid(o, sample_ball);
        EXPECT_EQ(why.quantity, c.quantity) << why.reason;
        EXPECT_EQ(why.empty(), c.quantity == Q::none) << why.reason;
        EXPECT_NE(why.reason.find(c.reason), std::string::npos) << why.reason;
    }
}

TEST(Statuses, NamesAreTheOnesPrinted)
{
    EXPECT_STREQ(grin::to_string(RayStatus::ok), "ok");
    EXPECT_STREQ(grin::to_string(RayStatus::missed), "missed");
    EXPECT_STREQ(grin::to_string(RayStatus::vignetted), "vignetted");
    EXPECT_STREQ(grin::to_string(RayStatus::total_internal_reflection), "total internal reflection");
}

// ---- Elements, rays and fans that cannot be ---------------------------------------------

TEST(Validity, ImpossibleElementsAreExplained)
{
    const double inf = HUGE_VAL, nan = std::nan("");
    struct Case {
        const char *what;
        Element element;
        const char *reason; // a word of the explanation; nullptr: the element is fine
    };
    const Case cases[] = {
        {"sample ball", sample_ball, nullptr},
        {"biconvex lens", lens(1.5, 0.2, -0.2, 1.8), nullptr},
        {"meniscus", lens(1, 0.3, 0.2, 1.5), nullptr},
        {"plane plate", lens(1, 0, 0, 5), nullptr},
        {"concave back, thicker at the edge", lens(0.5, 0, 0.3, 1), nullptr},
        {"ball of radius zero", ball({0, 0, 2}, 0), "radius"},
        {"ball of negative radius", ball({0, 0, 2}, -1), "radius"},
        {"ball of radius NaN", ball({0, 0, 2}, nan), "not finite"},
        {"ball centred at infinity (k = 0)", ball({0, 0, inf}, 1), "centre"},
        {"lens of zero thickness", lens(0, 0.1, -0.1, 1), "thickness"},
        {"lens of negative thickness", lens(-1, 0, 0, 1), "thickness"},
        {"lens of zero semi-diameter", lens(1, 0, 0, 0), "semi-diameter"},
        {"lens curvature NaN", lens(1, nan, 0, 1), "not finite"},
        {"lens semi-diameter infinite", lens(1, 0, 0, inf), "not finite"},
        {"front surface a hemisphere at the semi-diameter", lens(3, 0.5, 0, 2), "front surface"},
        {"back surface too small for the semi-diameter", lens(3, 0, -0.6, 2), "back surface"},
        {"surfaces cross before the edge", lens(1, 0.4, -0.4, 2), "cross"},
        // Lengths whose squares would overflow or underflow: refused with
        // the unit to change, rather than traced into a wrong "missed".
        {"ball of radius 1e100, centre 1e100 away", ball({0, 0, 1e100}, 1e100), "larger unit"},
        {"ball of radius 1e300", ball({0, 0, 1e300}, 1e300), "larger unit"},
        {"ball of radius 1e-150", ball({0, 0, 1e-150}, 1e-150), "smaller unit"},
        {"ball of radius 1e90", ball({0, 0, 1e90}, 1e90), nullptr},
        {"lens 1e200 thick", lens(1e200, 0, 0, 1), "larger unit"},
        {"lens surface of radius 1e-120", lens(1e-110, 1e120, 0, 1e-121), "smaller unit"},
        {"nearly flat surface, c = 1e-300", lens(1, 1e-300, 0, 1), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string why = grin::why_invalid(c.element);
        if (!c.reason)
            EXPECT_EQ(why, "");
        else
            EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

TEST(Validity, RaysAndFansThatCannotBeTracedAreExplained)
{
    EXPECT_EQ(grin::why_invalid(Ray{{0, 0, -1}, {0, 0, 1}}), "");
    EXPECT_NE(grin::why_invalid(Ray{{0, 0, -1}, {0, 0, 0}}).find("no length"), std::string::npos);
    EXPECT_NE(grin::why_invalid(Ray{{0, HUGE_VAL, -1}, {0, 0, 1}}).find("origin"), std::string::npos);
    EXPECT_NE(grin::why_invalid(Ray{{0, 0, -1}, {0, std::nan(""), 1}}).find("direction"),
              std::string::npos);
    using Q = grin::Invalid::Quantity;
    EXPECT_TRUE(grin::why_invalid_fan(11, 30).empty());
    EXPECT_EQ(grin::why_invalid_fan(0, 0).quantity, Q::fan_count);
    EXPECT_EQ(grin::why_invalid_fan(5, 90).quantity, Q::angle);
    EXPECT_EQ(grin::why_invalid_fan(5, std::nan("")).quantity, Q::angle);
    // A tilt travels towards +z for |angle| < 90 degrees only, in a fan
    // and in the focus's beam alike.
    for (const double angle : {0.0, -45.0, 89.999999, -89.999999})
        EXPECT_EQ(grin::why_invalid_tilt(angle), "") << angle;
    for (const double angle : {90.0, -90.0, 180.0, HUGE_VAL, -HUGE_VAL, std::nan("")})
        EXPECT_NE(grin::why_invalid_tilt(angle), "") << angle;
    EXPECT_TRUE(grin::ray_fan(sample_ball, 5, -90).empty());
}

TEST(Fan, SpreadsEvenlyAcrossTheBallWithoutGrazing)
{
    // Tilted by 30 degrees: the rays' distances from the centre, measured
    // across them, are R (2i + 1 - N) / N.
    const double a = 30 * pi / 180;
    const Vec3 d{0, std::sin(a), std::cos(a)};
    const std::vector<Ray> rays = grin::ray_fan(sample_ball, 5, 30);
    ASSERT_EQ(rays.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(grin::norm(grin::normalized(rays[i].direction) - d), 0, 1e-15);
        const Vec3 q = rays[i].origin - sample.centre;
        const double across = q.y * std::cos(a) - q.z * std::sin(a); // signed distance from the centre
        EXPECT_NEAR(across, 2.0 * (2 * i - 4) / 5, 1e-14);
        EXPECT_LT(rays[i].origin.z, 0) << "starts in front";
    }
}

TEST(Fan, CrossesALensFrontVertexPlaneAcrossItsAperture)
{
    const Element e = lens(1.5, 0.2, -0.2, 1.8);
    const std::vector<Ray> rays = grin::ray_fan(e, 4, 0);
    ASSERT_EQ(rays.size(), 4u);
    const double expected[] = {-1.35, -0.45, 0.45, 1.35};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(rays[i].origin.y, expected[i], 1e-15);
        EXPECT_LT(rays[i].origin.z, grin::bounds(e).z_min);
    }
}

} // namespace
