// The tracer against answers worked out independently: closed forms and
// exact Snell tracing for homogeneous elements, quadrature for a spherically
// symmetric ball, and the shape of the error as the step halves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ball_quadrature.h"
#include "trace.h"
#include "trace_support.h"

namespace {

using grin::Element;
using grin::IndexField;
using grin::Lens;
using grin::Ray;
using grin::RayStatus;
using grin::RayTrace;
using grin::TraceOptions;
using grin::Vec3;

using testing_support::BallExit;
using testing_support::Profile;
using testing_support::ball;
using testing_support::ball_exit;
using testing_support::field_of;
using testing_support::field_with_centre;
using testing_support::lens;
using testing_support::meridional_angle;
using testing_support::pi;
using testing_support::sample;
using testing_support::sample_ball;
using testing_support::sample_radius;

TraceOptions with_step(double step, double outside = 1)
{
    TraceOptions o;
    o.step = step;
    o.outside_index = outside;
    return o;
}

// ---- Homogeneous elements: straight lines and Snell's law --------------------------

TEST(Homogeneous, BallRefractsAsSnellsLawSays)
{
    struct Case {
        double b;       // height of the ray above the axis
        double n;       // index of the ball
        double outside; // index around it
    };
    constexpr Case cases[] = {
        {0.4, 1.5, 1}, {1.3, 1.5, 1}, {1.95, 1.5, 1}, // glass in air, up to near grazing
        {1.0, 1.33, 1.5},                             // a ball of lower index than its medium
    };
    const double R = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE("b = " + std::to_string(c.b) + ", n = " + std::to_string(c.n));
        const Profile glass{c.n, {0, 0, 0, 0}, {0, 0, 3}};
        const IndexField field = field_of(glass);
        const Element e = ball({0, 0, 3}, R);
        TraceOptions o = with_step(0.05, c.outside);
        o.keep_path = true;
        const RayTrace t = grin::trace_ray(field, e, Ray{{0, c.b, -5}, {0, 0, 1}}, o);
        ASSERT_EQ(t.status, RayStatus::ok);

        const double i = std::asin(c.b / R);
        const double psi = std::asin(c.outside * c.b / (c.n * R));
        const Vec3 entry{0, c.b, 3 - std::sqrt(R * R - c.b * c.b)};
        const double inside = psi - i; // direction inside, from +z towards +y
        const double chord = 2 * R * std::cos(psi);
        const Vec3 exit = entry + chord * Vec3{0, std::sin(inside), std::cos(inside)};
        EXPECT_NEAR(grin::norm(t.entry - entry), 0, 1e-14);
        EXPECT_NEAR(grin::norm(t.exit - exit), 0, 1e-12);
        EXPECT_NEAR(meridional_angle(t.direction), -2 * (i - psi), 1e-12);
        EXPECT_NEAR(t.optical_path, c.n * chord, 1e-12);
        EXPECT_LE(t.drift, 4e-16 * c.n) << "no gradient: |T| = n but for the rounding of |T|";
        // Straight inside: every point on the chord.
        const Vec3 along{0, std::sin(inside), std::cos(inside)};
        for (const Vec3 &p : t.path)
            EXPECT_NEAR(grin::norm(grin::cross(p - entry, along)), 0, 1e-13);
    }
}

TEST(Homogeneous, PlateShiftsATiltedRayAndKeepsItsDirection)
{
    // A plane-parallel plate of thickness T: inside at psi, sin(psi) =
    // sin(theta) / n, so it leaves displaced by T tan(psi), parallel to
    // itself, after an optical path n T / cos(psi).
    const double T = 1.25, n = 1.7;
    const Profile glass{n, {0, 0, 0, 0}, {0, 0, 0}};
    const IndexField field = field_of(glass);
    const Element plate = lens(T, 0, 0, 10);
    for (const double degrees : {0.0, 10.0, -35.0, 80.0}) {
        SCOPED_TRACE("tilt " + std::to_string(degrees));
        const double theta = degrees * pi / 180;
        const Vec3 d{0, std::sin(theta), std::cos(theta)};
        const Vec3 through{0, 0.5, 0};
        const RayTrace t = grin::trace_ray(field, plate, Ray{through - 2.0 * d, d}, with_step(0.01));
        ASSERT_EQ(t.status, RayStatus::ok);
        const double psi = std::asin(std::sin(theta) / n);
        EXPECT_NEAR(grin::norm(t.entry - through), 0, 1e-14);
        EXPECT_NEAR(t.exit.y, 0.5 + T * std::tan(psi), 1e-12);
        EXPECT_NEAR(t.exit.z, T, 1e-12);
        EXPECT_NEAR(grin::norm(t.direction - d), 0, 1e-14);
        EXPECT_NEAR(t.optical_path, n * T / std::cos(psi), 1e-12);
    }
}

TEST(Homogeneous, PlanoConvexLensBendsAtItsCurvedBack)
{
    // Plane front, back of curvature c < 0: a sphere of radius 1/|c| centred
    // at z = T - 1/|c|.  A ray at height y goes straight to it, meets it
    // where its normal is at phi (sin phi = y |c|) and leaves at phi - phi',
    // n sin(phi) = sin(phi').
    const double T = 2, c = -0.25, n = 1.5, rho = 1 / -c;
    const Profile glass{n, {0, 0, 0, 0}, {0, 0, 0}};
    const IndexField field = field_of(glass);
    const Element e = lens(T, 0, c, 2);
    for (const double y : {0.3, -1.1, 1.9}) {
        SCOPED_TRACE("y = " + std::to_string(y));
        const RayTrace t = grin::trace_ray(field, e, Ray{{0, y, -1}, {0, 0, 1}}, with_step(0.02));
        ASSERT_EQ(t.status, RayStatus::ok);
        const double z_exit = T - rho + std::sqrt(rho * rho - y * y);
        const double phi = std::asin(y / rho), phi_out = std::asin(n * y / rho);
        EXPECT_NEAR(t.exit.y, y, 1e-13);
        EXPECT_NEAR(t.exit.z, z_exit, 1e-12);
        EXPECT_NEAR(meridional_angle(t.direction), phi - phi_out, 1e-12);
        EXPECT_NEAR(t.optical_path, n * z_exit, 1e-12);
    }
}

// ---- Gradient-index ball ---------------------------------------------------------------

TEST(GradientBall, RayThroughTheCentreGoesStraight)
{
    // Along a diameter the gradient is along the ray: no bending, and the
    // optical path is 2 int_0^R n(r) dr = 2 (n0 R + a2 R^3 / 3) here, to
    // Simpson's h^4 error on the path (about 2e-10 at the default step).
    const IndexField field = field_of(sample);
    const double R = sample_radius;
    const Vec3 c = sample.centre;
    const Vec3 directions[] = {{0, 0, 1}, grin::normalized(Vec3{0.3, -0.4, 0.8})};
    for (const Vec3 &u : directions) {
        SCOPED_TRACE("direction " + std::to_string(u.x) + "," + std::to_string(u.y));
        const RayTrace t = grin::trace_ray(field, sample_ball, Ray{c - 3 * R * u, u}, TraceOptions{});
        ASSERT_EQ(t.status, RayStatus::ok);
        EXPECT_NEAR(grin::norm(t.entry - (c - R * u)), 0, 1e-14);
        EXPECT_NEAR(grin::norm(t.exit - (c + R * u)), 0, 1e-12);
        EXPECT_NEAR(grin::norm(t.direction - u), 0, 1e-13);
        EXPECT_NEAR(t.optical_path, 2 * (1.6 * R - 0.025 * R * R * R / 3), 1e-9);
    }
}

TEST(GradientBall, AFixedStepPassesASmoothCentreLikeAnyPoint)
{
    // Where the field is smooth at its centre the fixed step, as the
    // adjusted one, is not split there: told where a smooth centre is, the
    // march along a diameter is the one it takes not told (it split there
    // and looked past it, three steps more at 0.05, as at a kink).
    const IndexField plain = field_of(sample);
    const IndexField told{testing_support::profile_index, &sample, true, sample.centre, true};
    const Vec3 u = grin::normalized(Vec3{0, 0.3, 0.9});
    const Ray ray{sample.centre - 3.0 * u, u};
    for (const double h : {0.05, 0.01}) {
        SCOPED_TRACE("step " + std::to_string(h));
        const RayTrace a = grin::trace_ray(plain, sample_ball, ray, with_step(h));
        const RayTrace b = grin::trace_ray(told, sample_ball, ray, with_step(h));
        ASSERT_EQ(b.status, RayStatus::ok) << b.reason;
        EXPECT_EQ(b.steps, a.steps);
        EXPECT_EQ(b.optical_path, a.optical_path);
        EXPECT_EQ(b.direction.y, a.direction.y);
    }
}

TEST(GradientBall, KeepsTheSphericalInvariantAndItsPlane)
{
    // L = n (r - c) x t is conserved: its length, and its direction, so a
    // skew ray stays in the plane through the centre normal to L.
    // Refraction keeps the tangential part too, so outside, L = N (r - c) x d.
    const IndexField field = field_of(sample);
    const Vec3 c = sample.centre;
    const Ray rays[] = {
        {{0, 1.3, -1}, {0, 0, 1}},                               // meridional
        {{0.7, -0.9, -1}, {0, 0, 1}},                            // skew
        {{-1.2, 0.4, -1}, grin::normalized(Vec3{0.2, 0.1, 1})},  // skew and tilted
    };
    for (const Ray &ray : rays) {
        SCOPED_TRACE("origin " + std::to_string(ray.origin.x) + "," + std::to_string(ray.origin.y));
        TraceOptions o;
        o.keep_path = true;
        o.tolerance = 1e-11; // the invariant is kept far better than the direction needs
        const RayTrace t = grin::trace_ray(field, sample_ball, ray, o);
        ASSERT_EQ(t.status, RayStatus::ok);
        const Vec3 d_in = grin::normalized(ray.direction);
        const Vec3 L_in = grin::cross(t.entry - c, d_in);
        const Vec3 L_out = grin::cross(t.exit - c, t.direction);
        EXPECT_NEAR(grin::norm(L_out - L_in), 0, 1e-12 * grin::norm(L_in));
        const Vec3 plane = grin::normalized(L_in);
        for (const Vec3 &p : t.path)
            EXPECT_NEAR(grin::dot(p - c, plane), 0, 1e-13);
        EXPECT_GT(t.path.size(), 100u) << "points drawn along the steps, not only their ends";
        EXPECT_LT(t.drift, 1e-10) << "| |T| - n | along the way";
    }
}

TEST(GradientBall, ExitDirectionAgreesWithQuadratureAtTheDefaultStep)
{
    struct Case {
        const char *what;
        Profile profile; // centred at (0, 0, 2), radius 2
        double b;        // height of the ray
    };
    const Case cases[] = {
        {"sample, near the axis", sample, 0.3},
        {"sample, mid aperture", sample, 1.2},
        {"sample, at the edge", sample, 1.98},
        {"sample with a fourth-order term", {1.6, {0, -0.025, 0, -0.001}, {0, 0, 2}}, 1.5},
        {"odd terms as well", {1.8, {-0.05, -0.05, 0.01, -0.002}, {0, 0, 2}}, 1.2},
        {"a steep profile, 1.8 down to 1.4", {1.8, {0, -0.1, 0, 0}, {0, 0, 2}}, 1.8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const BallExit ref = ball_exit(c.profile, 2, c.b);
        const RayTrace t = grin::trace_ray(field_of(c.profile), sample_ball,
                                           Ray{{0, c.b, -1}, {0, 0, 1}}, TraceOptions{});
        ASSERT_EQ(t.status, RayStatus::ok);
        EXPECT_NEAR(meridional_angle(t.direction), ref.angle, 1e-9);
        EXPECT_NEAR(grin::norm(t.exit - ref.point), 0, 1e-9);
        EXPECT_NEAR(t.optical_path, ref.optical_path, 1e-8);
        // The crossing lies on the surface, to 1e-12 of the radius.
        EXPECT_NEAR(grin::norm(t.exit - sample.centre), 2, 2e-12);
    }
}

TEST(GradientBall, DefaultToleranceHoldsOnSteepProfilesUpToTheEdge)
{
    // Index falling or rising by 0.4 across the radius, by each power of
    // r, and rays out to 0.99 of the radius, where the exit is steep and
    // refraction magnifies every error inside: default settings, and the
    // exit direction within the default 1e-9 rad of the quadrature's.
    struct Case {
        const char *what;
        Profile profile; // centred at (0, 0, 2), radius 2
    };
    const Case cases[] = {
        {"1.8 falling to 1.4 with r^2", {1.8, {0, -0.1, 0, 0}, {0, 0, 2}}},
        {"1.8 falling to 1.4 with r^3", {1.8, {0, 0, -0.05, 0}, {0, 0, 2}}},
        {"1.8 falling to 1.4 with r^4", {1.8, {0, 0, 0, -0.025}, {0, 0, 2}}},
        {"1.8 falling to 1.4 with r, kinked at the centre", {1.8, {-0.2, 0, 0, 0}, {0, 0, 2}}},
        {"1.4 rising to 1.8 with r^2", {1.4, {0, 0.1, 0, 0}, {0, 0, 2}}},
        {"1.8 falling to 1.0 with r^4", {1.8, {0, 0, 0, -0.05}, {0, 0, 2}}},
        {"2.0 falling to 1.5 with mixed terms", {2.0, {-0.05, -0.05, 0.01, -0.0125}, {0, 0, 2}}},
    };
    for (const Case &c : cases) {
        for (const double fraction : {0.3, 0.7, 0.9, 0.97, 0.99}) {
            SCOPED_TRACE(std::string(c.what) + ", ray at " + std::to_string(fraction) + " R");
            const double b = 2 * fraction;
            const BallExit ref = ball_exit(c.profile, 2, b);
            const RayTrace t = grin::trace_ray(field_of(c.profile), sample_ball,
                                               Ray{{0, b, -1}, {0, 0, 1}}, TraceOptions{});
            ASSERT_EQ(t.status, RayStatus::ok) << t.reason;
            EXPECT_NEAR(meridional_angle(t.direction), ref.angle, 1e-9);
        }
    }
}

TEST(GradientBall, OddRaysAgreeWithQuadrature)
{
    // A ray grazing the surface in a denser medium (in for a path far
    // shorter than a step), and a fixed step longer than the ball (cut to
    // what is left of the path, so the ray still bends).
    TraceOptions grazing;
    grazing.outside_index = 1.5;
    const double b = 1.99998;
    const RayTrace t = grin::trace_ray(field_with_centre(sample), sample_ball, Ray{{0, b, -4}, {0, 0, 1}}, grazing);
    ASSERT_EQ(t.status, RayStatus::ok) << t.reason;
    const BallExit ref = ball_exit(sample, 2, b, 1.5);
    EXPECT_NEAR(meridional_angle(t.direction), ref.angle, 1e-9);
    EXPECT_NEAR(t.optical_path, ref.optical_path, 1e-9);

    for (const double step : {5.0, 1e300}) {
        SCOPED_TRACE("fixed step " + std::to_string(step));
        const double y = 4.0 / 3;
        const RayTrace coarse = grin::trace_ray(field_with_centre(sample), sample_ball, Ray{{0, y, -4}, {0, 0, 1}},
                                                with_step(step));
        ASSERT_EQ(coarse.status, RayStatus::ok) << coarse.reason;
        EXPECT_NEAR(meridional_angle(coarse.direction), ball_exit(sample, 2, y).angle, 1e-3);
        EXPECT_NEAR(grin::norm(coarse.exit - sample.centre), 2, 1e-12);
    }
}

TEST(GradientBall, KinkAtTheCentreKeepsFourthOrder)
{
    // n = n0 + a1 r + a4 r^4 has a kink at the centre.  On the axis the
    // optical path is 2 (n0 R + a1 R^2 / 2 + a4 R^5 / 5) and the ray goes
    // straight.  Split at the centre, the path's error falls sixteenfold
    // as the step halves; the default settings hold it within 1e-9.
    const Profile kinked{1.6, {-0.05, 0, 0, -0.004}, {0, 0, 2}};
    const double R = 2, exact = 2 * (1.6 * R - 0.05 * R * R / 2 - 0.004 * std::pow(R, 5) / 5);
    const Ray axis{{0, 0, -4}, {0, 0, 1}};
    double error[3];
    for (int k = 0; k < 3; ++k) {
        const RayTrace t = grin::trace_ray(field_with_centre(kinked), sample_ball, axis, with_step(2.0 / (8 << k)));
        ASSERT_EQ(t.status, RayStatus::ok) << t.reason;
        EXPECT_EQ(t.direction.z, 1);
        error[k] = std::fabs(t.optical_path - exact);
    }
    EXPECT_NEAR(error[0] / error[1], 16, 3);
    EXPECT_NEAR(error[1] / error[2], 16, 3);

    const RayTrace t = grin::trace_ray(field_with_centre(kinked), sample_ball, axis, TraceOptions{});
    ASSERT_EQ(t.status, RayStatus::ok) << t.reason;
    EXPECT_NEAR(t.optical_path, exact, 1e-9);

    // Passing the centre closely, the default settings resolve the field
    // turning round it (a ray within rounding of it goes through it).
    // Near the axis the quadrature needs many nodes (the turning radius is
    // tiny beside the radius); closer still, a trace a thousand times
    // finer is the reference.
    for (const double b : {1e-4, 1e-3}) {
        SCOPED_TRACE("ray at " + std::to_string(b) + " from the axis");
        const RayTrace near = grin::trace_ray(field_with_centre(kinked), sample_ball, Ray{{0, b, -4}, {0, 0, 1}},
                                              TraceOptions{});
        ASSERT_EQ(near.status, RayStatus::ok) << near.reason;
        EXPECT_NEAR(meridional_angle(near.direction), ball_exit(kinked, 2, b, 1, 1024).angle, 1e-9);
    }
    TraceOptions fine;
    fine.tolerance = 1e-12;
    for (const double b : {1e-13, 1e-10, 1e-7}) {
        SCOPED_TRACE("ray at " + std::to_string(b) + " from the axis");
        const Ray ray{{0, b, -4}, {0, 0, 1}};
        const RayTrace near = grin::trace_ray(field_with_centre(kinked), sample_ball, ray, TraceOptions{});
        const RayTrace finer = grin::trace_ray(field_with_centre(kinked), sample_ball, ray, fine);
        ASSERT_EQ(near.status, RayStatus::ok) << near.reason;
        ASSERT_EQ(finer.status, RayStatus::ok) << finer.reason;
        EXPECT_NEAR(meridional_angle(near.direction), meridional_angle(finer.direction), 1e-9);
    }

    // Off the axis the kinked profile is smooth along the ray.
    const BallExit ref = ball_exit(kinked, 2, 1.2);
    double off[3];
    for (int k = 0; k < 3; ++k) {
        const RayTrace u = grin::trace_ray(field_with_centre(kinked), sample_ball, Ray{{0, 1.2, -4}, {0, 0, 1}},
                                           with_step(2.0 / (16 << k)));
        ASSERT_EQ(u.status, RayStatus::ok) << u.reason;
        off[k] = grin::norm(u.exit - ref.point);
    }
    EXPECT_NEAR(off[0] / off[1], 16, 3);
    EXPECT_NEAR(off[1] / off[2], 16, 3);
}

// The kinked profile with no gradient within 1e-11 of its centre (the
// plug-in gives NaN at the centre itself; a ray on it but for rounding,
// within 2^-40 of the ball's extent, ends its step in that blind spot).
struct Blind {
    Profile profile;
};
void blind_index(const void *context, const Vec3 &p, double *n, Vec3 *ngradn)
{
    const Profile &f = static_cast<const Blind *>(context)->profile;
    testing_support::profile_index(&f, p, n, ngradn);
    if (grin::norm(p - f.centre) < 1e-11)
        *ngradn = {NAN, NAN, NAN};
}

TEST(GradientBall, AFixedStepThroughAKinkedCentreGoesStraightAtAnyTilt)
{
    // A step cut to end on the centre samples its own side, along the ray,
    // and starts the next one from the field's limit along the ray, never
    // from the field on the centre, where the gradient has no value (and
    // gives rounding across the ray just beside it, which turned a tilted
    // ray by 1e-10 at a step of 0.3).  Straight through the centre, the ray
    // leaves along its entry direction, its optical path 2 (n0 R + a1 R^2 /
    // 2 + a4 R^5 / 5) within the step's fourth-order error (about 6e-4 h^4
    // here: KinkAtTheCentreKeepsFourthOrder checks the order).  One 1e-13
    // off the centre, within rounding of it, goes the same way but for the
    // turn the field truly gives it, about 2 a1 b asinh(R / b) / n = 2e-13.
    const Blind blind{{1.6, {-0.05, 0, 0, -0.004}, {0, 0, 2}}};
    const IndexField field{blind_index, &blind, true, blind.profile.centre};
    const double R = 2, exact = 2 * (1.6 * R - 0.05 * R * R / 2 - 0.004 * std::pow(R, 5) / 5);
    for (const double degrees : {0.0, 3.0, 33.3}) {
        const double a = degrees * pi / 180;
        const Vec3 u{0, std::sin(a), std::cos(a)}, across{0, std::cos(a), -std::sin(a)};
        for (const double h : {0.3, 0.05}) {
            for (const double b : {0.0, 1e-13}) {
                SCOPED_TRACE("tilted " + std::to_string(degrees) + " degrees, step " + std::to_string(h) +
                             ", ray " + (b == 0 ? "through" : "1e-13 from") + " the centre");
                const Ray ray{blind.profile.centre - 3.0 * u + b * across, u};
                const RayTrace t = grin::trace_ray(field, sample_ball, ray, with_step(h));
                ASSERT_EQ(t.status, RayStatus::ok) << t.reason;
                EXPECT_LE(grin::norm(t.direction - u), b == 0 ? 4e-16 : 1e-12);
                EXPECT_NEAR(t.optical_path, exact, 2e-3 * std::pow(h, 4));
            }
        }
    }
}

TEST(GradientBall, ExitPointErrorFallsSixteenfoldWhenTheStepHalves)
{
    // Fourth order: e(h) ~ C h^4.  A steep profile and coarse steps keep
    // the errors far above rounding.
    const Profile steep{1.8, {0, -0.1, 0, 0}, {0, 0, 2}};
    for (const double b : {0.6, 1.2, 1.8}) {
        SCOPED_TRACE("b = " + std::to_string(b));
        const BallExit ref = ball_exit(steep, 2, b);
        double error[3];
        for (int k = 0; k < 3; ++k) {
            const double h = 2.0 / (16 << k);
            const RayTrace t = grin::trace_ray(field_of(steep), sample_ball,
                                               Ray{{0, b, -1}, {0, 0, 1}}, with_step(h));
            ASSERT_EQ(t.status, RayStatus::ok);
            error[k] = grin::norm(t.exit - ref.point);
        }
        EXPECT_NEAR(error[0] / error[1], 16, 2);
        EXPECT_NEAR(error[1] / error[2], 16, 2);
    }
}

// Counts the calls to the field it wraps.
struct Counted {
    IndexField inner;
    mutable long calls = 0;
};

void counted_index(const void *context, const Vec3 &p, double *n, Vec3 *ngradn)
{
    const Counted &c = *static_cast<const Counted *>(context);
    ++c.calls;
    c.inner.eval(c.inner.context, p, n, ngradn);
}

TEST(GradientBall, EvaluationsAreCountedAndAStepCostsWhatItsMethodNeeds)
{
    // Every call of the field is counted in the trace.  A fixed step takes
    // the classic scheme: at most three evaluations a step, one at the
    // entry and one at the exit.  An adjusted step is one of RKN8(6), eight
    // evaluations (seven for a trial of the crossing that needs no end),
    // and the crossing adds the two of its closing step and the entry's.
    Counted counted{field_of(sample)};
    const IndexField field{counted_index, &counted};
    for (const double step : {0.0, grin::default_step(sample_ball)}) {
        for (const double b : {0.0, 1.0, 1.9}) {
            SCOPED_TRACE("step " + std::to_string(step) + ", b = " + std::to_string(b));
            counted.calls = 0;
            const RayTrace t =
                grin::trace_ray(field, sample_ball, Ray{{0, b, -1}, {0, 0, 1}}, with_step(step));
            ASSERT_EQ(t.status, RayStatus::ok);
            EXPECT_EQ(t.evaluations, counted.calls);
            if (step > 0) {
                EXPECT_LE(counted.calls, 3L * t.steps + 2);
                EXPECT_GE(counted.calls, 2L * t.steps + 2);
            } else {
                EXPECT_LE(counted.calls, 8L * t.steps + 4);
                EXPECT_GE(counted.calls, 7L * t.steps);
            }
        }
    }
}

// ---- Exact Snell tracing of a homogeneous lens, in its meridional plane ---------------

// A meridional ray in the (z, y) plane by angles: theta from +z towards +y.
// Each surface is a circle of radius 1/|c| about (vertex + 1/c, 0), or the
// line z = vertex; the ray refracts by sin(t) = n1/n2 sin(i) with the
// angles measured from the surface normal.
struct Flat {
    double z, y;
};

struct SnellResult {
    RayStatus status;
    Flat entry, exit;
    double theta;        // after leaving, when ok
    double optical_path; // n times the chord
};

// Distance along (cos theta, sin theta) from p to the surface of curvature
// c with vertex at z0, on its cap near the vertex; NaN when it misses.
double to_surface(Flat p, double theta, double c, double z0)
{
    const double dz = std::cos(theta), dy = std::sin(theta);
    if (c == 0)
        return (z0 - p.z) / dz;
    const double zc = z0 + 1 / c, rho = 1 / std::fabs(c);
    // |p + t d - centre|^2 = rho^2
    const double qz = p.z - zc, qy = p.y;
    const double b = qz * dz + qy * dy, cc = qz * qz + qy * qy - rho * rho;
    const double disc = b * b - cc;
    if (disc < 0)
        return std::nan("");
    double best = std::nan("");
    for (const double t : {-b - std::sqrt(disc), -b + std::sqrt(disc)}) {
        const double z = p.z + t * dz;
        const bool on_cap = c * (z - z0) < 1; // the vertex's half of the circle
        if (t > 1e-12 && on_cap && !(best <= t))
            best = t;
    }
    return best;
}

// The normal's angle at a point of the surface (either orientation).
double normal_angle(Flat p, double c, double z0)
{
    if (c == 0)
        return 0;
    return std::atan2(p.y, p.z - (z0 + 1 / c));
}

// Refraction of theta at a surface whose normal is at angle phi; false for
// total internal reflection.
bool snell(double &theta, double phi, double n1, double n2)
{
    double i = theta - phi;
    i = std::remainder(i, 2 * pi);
    double base = phi;
    if (std::fabs(i) > pi / 2) { // the normal pointing back: turn it round
        base += pi;
        i = std::remainder(theta - base, 2 * pi);
    }
    const double s = n1 / n2 * std::sin(i);
    if (std::fabs(s) > 1)
        return false;
    theta = base + std::asin(s);
    return true;
}

SnellResult snell_lens(const Lens &l, double n, double outside, Flat from, double theta)
{
    SnellResult r{RayStatus::ok, {}, {}, 0, 0};
    const double t1 = to_surface(from, theta, l.c1, 0);
    r.entry = {from.z + t1 * std::cos(theta), from.y + t1 * std::sin(theta)};
    if (!snell(theta, normal_angle(r.entry, l.c1, 0), outside, n)) {
        r.status = RayStatus::total_internal_reflection;
        return r;
    }
    // Inside: the back surface, unless the rim (|y| = sd) comes first.
    const double t2 = to_surface(r.entry, theta, l.c2, l.thickness);
    const double dy = std::sin(theta);
    const double t_rim = dy == 0 ? HUGE_VAL : (std::copysign(l.semi_diameter, dy) - r.entry.y) / dy;
    const double t = std::isnan(t2) || t_rim < t2 ? t_rim : t2;
    r.exit = {r.entry.z + t * std::cos(theta), r.entry.y + t * dy};
    r.optical_path = n * t;
    if (t == t_rim) {
        r.status = RayStatus::vignetted;
        return r;
    }
    if (!snell(theta, normal_angle(r.exit, l.c2, l.thickness), n, outside)) {
        r.status = RayStatus::total_internal_reflection;
        return r;
    }
    r.theta = std::remainder(theta, 2 * pi);
    return r;
}

TEST(Homogeneous, LensesAgreeWithExactSnellTracing)
{
    struct Case {
        const char *what;
        Lens lens;
        double n, outside;
        double y;     // height of a ray parallel to the axis (or tilted by degrees)
        double degrees;
    };
    const Case cases[] = {
        // a path inside much shorter than a step: the crossing on the first step
        {"a sliver at the edge of a biconvex lens", {3, 0.05, -0.05, 7.575}, 1.5168, 1, 7.567, 0},
        {"a sliver of a meniscus", {0.2, 0.2, 0.15, 2.2}, 1.6, 1, 2.19, 0},
        {"biconvex, mid aperture", {1.5, 0.2, -0.2, 1.8}, 1.5, 1, 0.9, 0},
        {"biconcave, tilted", {0.8, -0.3, 0.3, 1.5}, 1.7, 1, -0.6, 12},
        {"meniscus in water", {0.6, 0.4, 0.25, 1.2}, 1.6, 1.33, 1.0, -5},
        {"plano-convex, steep back", {2, 0, -0.45, 2}, 1.5, 1, 1.5, 0},
        // vignetted: enters near the edge and meets the rim
        {"rim of a negative lens", {1, -0.1, 0.1, 4}, 1.7, 1, 3.9996, 0},
        // total internal reflection at the back
        {"steep exit from a plano-convex lens", {2, 0, -0.45, 2}, 1.5, 1, 1.8, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const double a = c.degrees * pi / 180;
        const Vec3 d{0, std::sin(a), std::cos(a)};
        const Vec3 through{0, c.y, 0}; // the ray crosses z = 0 at height y
        const Ray ray{through - 5.0 * d, d};
        const SnellResult ref = snell_lens(c.lens, c.n, c.outside, {ray.origin.z, ray.origin.y}, a);
        const Profile glass{c.n, {0, 0, 0, 0}, {0, 0, 0}};
        TraceOptions o;
        o.outside_index = c.outside;
        const RayTrace t = grin::trace_ray(field_of(glass), lens(c.lens.thickness, c.lens.c1, c.lens.c2,
                                                                 c.lens.semi_diameter),
                                           ray, o);
        ASSERT_EQ(t.status, ref.status) << grin::to_string(t.status) << ": " << t.reason;
        EXPECT_NEAR(t.entry.z, ref.entry.z, 1e-12);
        EXPECT_NEAR(t.entry.y, ref.entry.y, 1e-12);
        if (ref.status == RayStatus::vignetted || ref.status == RayStatus::ok) {
            EXPECT_NEAR(t.exit.z, ref.exit.z, 1e-11);
            EXPECT_NEAR(t.exit.y, ref.exit.y, 1e-11);
            EXPECT_NEAR(t.optical_path, ref.optical_path, 1e-11);
        }
        if (ref.status == RayStatus::ok) {
            EXPECT_NEAR(meridional_angle(t.direction), ref.theta, 1e-11);
            EXPECT_EQ(t.reason, "");
        } else {
            EXPECT_NE(t.reason, "");
        }
    }
}

TEST(Homogeneous, OnAxisRayMeetsTheVertexOrThePoleExactly)
{
    // The axis meets a lens's front surface at its vertex, z = 0, whatever
    // its curvature, and a ball about (0, 0, c) at c - R: exact doubles here
    // (2 - 1.7 by Sterbenz's lemma).  The crossing's rounding must not
    // show (it gave 2.2e-16 from a start at z = -1).
    struct Case {
        const char *what;
        Element element;
        double z_start, z_entry;
    };
    const Case cases[] = {
        {"biconvex lens", lens(2, 0.2, -0.2, 1.5), -1, 0},
        {"meniscus", lens(2.3, -0.3, 0.1, 1.5), -1.7, 0},
        {"plane front", lens(2, 0, -0.45, 2), -3.1, 0},
        {"ball off the origin", ball({0, 0, 2}, 1.7), -0.9, 2 - 1.7},
    };
    const Profile glass{1.5, {0, 0, 0, 0}, {0, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const RayTrace t = grin::trace_ray(field_of(glass), c.element, Ray{{0, 0, c.z_start}, {0, 0, 1}}, TraceOptions{});
        ASSERT_EQ(t.status, RayStatus::ok);
        EXPECT_EQ(t.entry.x, 0);
        EXPECT_EQ(t.entry.y, 0);
        EXPECT_EQ(t.entry.z, c.z_entry) << std::hexfloat << t.entry.z;
    }
}

} // namespace
