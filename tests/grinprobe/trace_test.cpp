// The tracer against answers worked out independently: closed forms for a
// homogeneous element, quadrature for a spherically symmetric ball, and
// the shape of the error as the step halves; then the trace command through
// the real module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ball_quadrature.h"
#include "module_under_test.h"
#include "trace.h"
#include "trace_command.h"

namespace {

using grin::Ball;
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
using testing_support::Sweep;
using testing_support::ball_exit;
using testing_support::ball_sweep;
using testing_support::field_of;
using testing_support::pi;
using testing_support::profile_index;

// The same, telling the tracer where the profile's centre is (where a1 != 0
// puts a kink), as the plug-in's field does.
IndexField field_with_centre(const Profile &p) { return {profile_index, &p, true, p.centre}; }

// The sample lens: a ball of radius 2 touching the origin, n = 1.6 at its
// centre and 1.5 at its surface.
constexpr double sample_radius = 2;
const Profile sample{1.6, {0, -0.025, 0, 0}, {0, 0, 2}};
const Element sample_ball{Element::Kind::ball, Ball{{0, 0, 2}, sample_radius}, Lens{}};

Element ball(Vec3 centre, double radius) { return {Element::Kind::ball, Ball{centre, radius}, Lens{}}; }
Element lens(double t, double c1, double c2, double sd)
{
    return {Element::Kind::lens, Ball{}, Lens{t, c1, c2, sd}};
}

TraceOptions with_step(double step, double outside = 1)
{
    TraceOptions o;
    o.step = step;
    o.outside_index = outside;
    return o;
}

// Angle from +z towards +y of a direction in the y-z plane.
double meridional_angle(const Vec3 &d) { return std::atan2(d.y, d.z); }


TEST(Quadrature, AgreesWithItselfAtMoreNodes)
{
    // The reference must be far better than the 1e-9 it judges.
    for (const double b : {0.3, 1.2, 1.98}) {
        const Sweep a = ball_sweep(sample, sample_radius, b, 64);
        const Sweep c = ball_sweep(sample, sample_radius, b, 96);
        EXPECT_NEAR(a.theta, c.theta, 1e-14) << "b = " << b;
        EXPECT_NEAR(a.optical_path, c.optical_path, 1e-14) << "b = " << b;
    }
}

TEST(Quadrature, HomogeneousBallGivesTheChord)
{
    // n constant: theta = pi - 2 psi, path n 2R cos(psi), sin(psi) = b / (n R).
    const Profile glass{1.5, {0, 0, 0, 0}, {0, 0, 0}};
    for (const double b : {0.5, 1.5}) {
        const double psi = std::asin(b / (1.5 * 2));
        const Sweep s = ball_sweep(glass, 2, b);
        EXPECT_NEAR(s.theta, pi - 2 * psi, 1e-14);
        EXPECT_NEAR(s.optical_path, 1.5 * 4 * std::cos(psi), 1e-14);
    }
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
        EXPECT_GT(t.steps, 50);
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

TEST(GradientBall, StepCostsThreeEvaluations)
{
    // One evaluation at the entry, one at the exit, and at most three for
    // each step computed: with a fixed step every step, with error control
    // also the coarse step that checks each pair (which shares the pair's
    // first evaluation) and the trials of the crossing (two each).
    Counted counted{field_of(sample)};
    const IndexField field{counted_index, &counted};
    for (const double step : {0.0, grin::default_step(sample_ball)}) {
        for (const double b : {0.0, 1.0, 1.9}) {
            SCOPED_TRACE("step " + std::to_string(step) + ", b = " + std::to_string(b));
            counted.calls = 0;
            const RayTrace t =
                grin::trace_ray(field, sample_ball, Ray{{0, b, -1}, {0, 0, 1}}, with_step(step));
            ASSERT_EQ(t.status, RayStatus::ok);
            EXPECT_LE(counted.calls, 3L * t.steps + 2);
            EXPECT_GE(counted.calls, 2L * t.steps + 2);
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
        {"out of steps", &sample, sample_ball, {{0, 1, -1}, {0, 0, 1}}, 1, 5,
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
        {"out of steps", &sample, {{0, 1, -1}, {0, 0, 1}}, 5, RayStatus::step_limit, "its limit is 5"},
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
    TraceOptions o;
    o.step = 1e-300;
    EXPECT_NE(grin::why_invalid(o, sample_ball).find("smallest usable step"), std::string::npos);
    o.step = 1e-6; // 4e6 steps across the ball
    o.max_steps = 1000000;
    EXPECT_NE(grin::why_invalid(o, sample_ball).find("needs about 4e+06 steps"), std::string::npos);
    o.max_steps = 10000000;
    EXPECT_EQ(grin::why_invalid(o, sample_ball), "");
    o.step = 0;
    o.tolerance = 0;
    EXPECT_NE(grin::why_invalid(o, sample_ball).find("tolerance"), std::string::npos);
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
    EXPECT_EQ(grin::why_invalid_fan(11, 30), "");
    EXPECT_NE(grin::why_invalid_fan(0, 0), "");
    EXPECT_NE(grin::why_invalid_fan(5, 90), "");
    EXPECT_NE(grin::why_invalid_fan(5, std::nan("")), "");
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

// ---- The trace command, through the real module -----------------------------------------

// The trace command's settings and the output form it is asked for.
struct Settings : grin::TraceSettings {
    grin::Format format = grin::Format::text;
};

Settings sample_settings()
{
    Settings s;
    s.element = sample_ball;
    s.fan = 11;
    return s;
}

struct Outcome {
    int code;
    std::string out, err;
};

// The sample profile: n = 1.6 at the centre (0, 0, 2), 1.5 at radius 2.
Outcome run(const Settings &settings)
{
    std::ostringstream out, err;
    const grin::Profile profile{1.6, {0, -0.025, 0, 0, 0.5}};
    const int code = static_cast<int>(grin::run_trace(testing_support::module_under_test(), profile, settings,
                                                      settings.format, out, err));
    return {code, out.str(), err.str()};
}

Vec3 vec(const nlohmann::json &j) { return {j.at(0).get<double>(), j.at(1).get<double>(), j.at(2).get<double>()}; }

TEST(TraceCommand, JsonHasEveryRayWithItsKeysAndMatchesQuadrature)
{
    Settings s = sample_settings();
    s.format = grin::Format::json;
    const Outcome r = run(s);
    ASSERT_EQ(r.code, 0) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    // What was traced comes first, so that the file describes itself.
    std::vector<std::string> top;
    const nlohmann::ordered_json in_order = nlohmann::ordered_json::parse(r.out);
    for (auto it = in_order.begin(); it != in_order.end(); ++it)
        top.push_back(it.key());
    EXPECT_EQ(top, (std::vector<std::string>{"element", "profile", "outside_index", "step", "rays"}));
    EXPECT_EQ(doc.at("element").at("kind"), "ball");
    EXPECT_EQ(doc.at("element").at("radius"), 2.0);
    EXPECT_EQ(vec(doc.at("element").at("centre")).z, 2.0);
    EXPECT_EQ(doc.at("profile").at("n0"), 1.6);
    EXPECT_EQ(doc.at("profile").at("coef").at(1), -0.025);
    EXPECT_EQ(doc.at("outside_index"), 1.0);
    EXPECT_EQ(doc.at("step").at("mode"), "adjusted");
    EXPECT_EQ(doc.at("step").at("tolerance"), 1e-9);
    EXPECT_LT(doc.at("step").at("smallest").get<double>(), doc.at("step").at("largest").get<double>());
    const nlohmann::json &rays = doc.at("rays");
    ASSERT_EQ(rays.size(), 11u);
    const std::set<std::string> keys{"status", "reason", "entry", "exit", "direction", "optical_path", "steps", "drift"};
    const std::vector<Ray> fan = grin::ray_fan(sample_ball, 11, 0);
    for (std::size_t i = 0; i < rays.size(); ++i) {
        SCOPED_TRACE("ray " + std::to_string(i + 1));
        std::set<std::string> got;
        for (auto it = rays[i].begin(); it != rays[i].end(); ++it)
            got.insert(it.key());
        EXPECT_EQ(got, keys);
        EXPECT_EQ(rays[i].at("status"), "ok");
        // The module's field, traced, against the quadrature of the profile.
        const double b = fan[i].origin.y;
        const Vec3 d = vec(rays[i].at("direction"));
        EXPECT_NEAR(grin::norm(d), 1, 1e-15);
        if (b == 0) {
            EXPECT_NEAR(grin::norm(d - Vec3{0, 0, 1}), 0, 1e-15);
            continue;
        }
        const BallExit ref = ball_exit(sample, sample_radius, std::fabs(b));
        EXPECT_NEAR(meridional_angle(d), b > 0 ? ref.angle : -ref.angle, 1e-9); // mirrored below
        EXPECT_NEAR(rays[i].at("optical_path").get<double>(), ref.optical_path, 1e-9);
        EXPECT_GT(rays[i].at("steps").get<int>(), 0);
        EXPECT_LT(rays[i].at("drift").get<double>(), 1e-10);
    }
}

TEST(TraceCommand, NumbersReadBackToTheTracersDoubles)
{
    Settings s = sample_settings();
    s.format = grin::Format::json;
    s.fan = 2;
    const nlohmann::json rays = nlohmann::json::parse(run(s).out).at("rays");
    // The same trace, straight from the tracer with the module as the field.
    struct Context {
        grin::EvaluatorFn f;
    } context{testing_support::module_under_test().evaluator()};
    const IndexField field{[](const void *c, const Vec3 &p, double *n, Vec3 *g) {
                               const double n0 = 1.6, coef[5] = {0, -0.025, 0, 0, 0.5};
                               const double xyz[3] = {p.x, p.y, p.z};
                               double v[3];
                               static_cast<const Context *>(c)->f(nullptr, &n0, coef, xyz, n, v);
                               *g = {v[0], v[1], v[2]};
                           },
                           &context, true, sample.centre};
    const std::vector<Ray> fan = grin::ray_fan(sample_ball, 2, 0);
    for (std::size_t i = 0; i < fan.size(); ++i) {
        SCOPED_TRACE(i);
        const RayTrace t = grin::trace_ray(field, sample_ball, fan[i], TraceOptions{});
        EXPECT_EQ(rays[i].at("exit").at(2).get<double>(), t.exit.z);
        EXPECT_EQ(rays[i].at("direction").at(1).get<double>(), t.direction.y);
        EXPECT_EQ(rays[i].at("optical_path").get<double>(), t.optical_path);
    }
}

TEST(TraceCommand, RayWithoutValuesPrintsNullEmptyOrDash)
{
    Settings s = sample_settings();
    s.single = true;
    s.ray = Ray{{0, 3, -1}, {0, 0, 1}}; // above the ball
    s.format = grin::Format::json;
    const nlohmann::json ray = nlohmann::json::parse(run(s).out).at("rays").at(0);
    EXPECT_EQ(ray.at("status"), "missed");
    EXPECT_EQ(ray.at("reason"), "never crosses into the element");
    for (const char *key : {"entry", "exit", "direction", "optical_path", "steps", "drift"})
        EXPECT_TRUE(ray.at(key).is_null()) << key;

    s.format = grin::Format::csv;
    const std::string csv = run(s).out;
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "ray,status,entry_x,entry_y,entry_z,exit_x,exit_y,exit_z,direction_x,direction_y,"
              "direction_z,optical_path,steps,drift,reason");
    EXPECT_EQ(csv.substr(csv.find('\n') + 1), "1,missed,,,,,,,,,,,,,never crosses into the element\n");

    s.format = grin::Format::text;
    std::istringstream text(run(s).out);
    std::string steps, header, row, summary;
    std::getline(text, steps);
    EXPECT_EQ(steps, "steps chosen for an exit direction within 1e-09 rad") << "no step taken";
    std::getline(text, header);
    std::getline(text, row);
    std::getline(text, summary);
    EXPECT_EQ(header.find("status"), row.find("missed")) << "aligned columns";
    EXPECT_EQ(std::count(row.begin(), row.end(), '-'), 12) << row;
    EXPECT_EQ(summary, "1 ray: 1 missed");
}

TEST(TraceCommand, CsvHasAHeaderAndARowPerRay)
{
    Settings s = sample_settings();
    s.format = grin::Format::csv;
    s.fan = 7;
    std::istringstream csv(run(s).out);
    std::string line;
    int lines = 0;
    while (std::getline(csv, line)) {
        EXPECT_EQ(std::count(line.begin(), line.end(), ','), 14) << line;
        ++lines;
    }
    EXPECT_EQ(lines, 8);
}

// A folder of the test's own under the system's temporary one.
std::filesystem::path scratch(const std::string &name)
{
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "grinprobe-trace-test";
    std::filesystem::create_directories(dir);
    return dir / name;
}

std::string read_all(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(TraceCommand, WritesThePictureAndSaysWhere)
{
    const std::filesystem::path svg = scratch("sample.svg");
    std::filesystem::remove(svg);
    Settings s = sample_settings();
    s.svg_path = svg.string();
    const Outcome text = run(s);
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("wrote " + svg.string()), std::string::npos) << text.out;
    const std::string doc = read_all(svg);
    EXPECT_EQ(doc.rfind("<?xml", 0), 0u);
    EXPECT_NE(doc.find("<svg"), std::string::npos);
    EXPECT_EQ(doc.substr(doc.size() - 7), "</svg>\n");
    EXPECT_NE(doc.find("tolm_udg_sph"), std::string::npos) << "the title names the plug-in";
    EXPECT_EQ(std::count(doc.begin(), doc.end(), '\0'), 0);

    // Again over the first, in JSON: the message goes to err, out stays JSON.
    s.format = grin::Format::json;
    const Outcome json = run(s);
    ASSERT_EQ(json.code, 0) << json.err;
    EXPECT_NO_THROW(nlohmann::json::parse(json.out));
    EXPECT_NE(json.err.find("wrote " + svg.string()), std::string::npos) << json.err;
    EXPECT_FALSE(std::filesystem::exists(svg.string() + ".tmp"));
}

TEST(TraceCommand, OutputIsTheSameToTheByteOnAnyNumberOfThreads)
{
    Settings s = sample_settings();
    s.fan = 101;
    s.angle_deg = 7;
    for (const grin::Format format : {grin::Format::text, grin::Format::json}) {
        s.format = format;
        s.threads = 1;
        const Outcome one = run(s);
        ASSERT_EQ(one.code, 0) << one.err;
        for (const unsigned threads : {2u, 7u, 64u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            s.threads = threads;
            EXPECT_EQ(run(s).out, one.out);
        }
    }
}

TEST(TraceCommand, ManyRaysComeBackInOrder)
{
    // trace_rays against trace_ray one by one, every field to the bit.
    const std::vector<Ray> fan = grin::ray_fan(sample_ball, 333, -3);
    const IndexField field = field_with_centre(sample);
    const std::vector<RayTrace> many = grin::trace_rays(field, sample_ball, fan, TraceOptions{}, 5);
    ASSERT_EQ(many.size(), fan.size());
    for (std::size_t i = 0; i < fan.size(); i += 37) {
        SCOPED_TRACE(i);
        const RayTrace one = grin::trace_ray(field, sample_ball, fan[i], TraceOptions{});
        EXPECT_EQ(many[i].status, one.status);
        EXPECT_EQ(many[i].exit.y, one.exit.y);
        EXPECT_EQ(many[i].direction.y, one.direction.y);
        EXPECT_EQ(many[i].optical_path, one.optical_path);
        EXPECT_EQ(many[i].steps, one.steps);
    }
}

TEST(TraceCommand, TheRunsStepsAreSharedByItsRays)
{
    Settings s = sample_settings();
    s.fan = 4;
    s.max_steps = 40;
    EXPECT_EQ(grin::ray_options(s).max_steps, 10);
    s.format = grin::Format::json;
    const Outcome r = run(s);
    EXPECT_EQ(r.code, 1);
    const nlohmann::json rays = nlohmann::json::parse(r.out).at("rays");
    for (const auto &ray : rays) {
        EXPECT_EQ(ray.at("status"), "step limit");
        EXPECT_LE(ray.at("steps").get<int>(), 10 + 3) << "one advance beyond the limit at most";
    }
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
}

TEST(TraceCommand, PictureSizeDoesNotGrowWithTheStep)
{
    // Each ray keeps a few hundred points whatever the step, so a step of
    // 1e-5 (some 4e5 steps a ray) draws no bigger a picture than the
    // default.
    grin::TraceOptions o;
    o.step = 1e-5;
    o.keep_path = true;
    const RayTrace t = grin::trace_ray(field_with_centre(sample), sample_ball, Ray{{0, 1, -1}, {0, 0, 1}}, o);
    ASSERT_EQ(t.status, RayStatus::ok);
    EXPECT_GT(t.steps, 300000);
    EXPECT_GE(t.path.size(), std::size_t(o.path_points));
    EXPECT_LE(t.path.size(), std::size_t(2 * o.path_points + 1));
    EXPECT_EQ(t.path.front().z, t.entry.z);
    EXPECT_EQ(t.path.back().z, t.exit.z);

    const std::filesystem::path fine = scratch("fine.svg"), plain = scratch("plain.svg");
    Settings s = sample_settings();
    s.fan = 3;
    s.svg_path = plain.string();
    ASSERT_EQ(run(s).code, 0);
    s.svg_path = fine.string();
    s.options.step = 1e-5;
    ASSERT_EQ(run(s).code, 0);
    EXPECT_LT(2 * std::filesystem::file_size(fine), 3 * std::filesystem::file_size(plain));
}

TEST(TraceCommand, UnwritablePictureIsAnErrorNotASilentSuccess)
{
    const std::filesystem::path svg = scratch("no-such-folder") / "sample.svg";
    Settings s = sample_settings();
    s.svg_path = svg.string();
    const Outcome r = run(s);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("grinprobe: error: trace:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(svg.string()), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("wrote"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(svg));
}

} // namespace
