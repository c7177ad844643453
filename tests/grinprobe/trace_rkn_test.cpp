// The adjusted march against answers worked out without it: the RKN8(6)
// step's order on an orbit known in closed form, the exit directions of
// fans against the long-double quadrature over the tolerance's range, rays
// through a kinked centre, and the same bits whatever the lanes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ball_quadrature.h"
#include "ball_reference.h"
#include "lens_reference.h"
#include "trace.h"
#include "trace_lanes.h"
#include "trace_rkn_step.h"

namespace {

using grin::Element;
using grin::IndexField;
using grin::Ray;
using grin::RayStatus;
using grin::RayTrace;
using grin::TraceOptions;
using grin::Vec3;
using testing_support::pi;

const Element ball{Element::Kind::ball, grin::Ball{{0, 0, 2}, 2}, grin::Lens{}};

// ---- The step --------------------------------------------------------------------------

// r'' = -r from r = (1, 0, 0), r' = (0, 1/2, 0): r = (cos t, sin t / 2, 0),
// and the integral of |r|^2 over a period is 5 pi / 4.  "n" at a point is
// |r|, so the path's quadrature integrates |r|^2.
struct Orbit {
    Vec3 r, T;
    double path;
};

grin::Sample oscillator(const Vec3 &r) { return {r, grin::norm(r), -1.0 * r}; }

Orbit one_period(int steps)
{
    const double h = 2 * pi / steps;
    Orbit o{{1, 0, 0}, {0, 0.5, 0}, 0};
    for (int k = 0; k < steps; ++k) {
        grin::RknSteps<1> s;
        const grin::Sample a = oscillator(o.r);
        s.start(0, {&a, o.T, h, true, nullptr});
        grin::each_stage<1, 8>([&](auto i) { s.set_stage(0, i, oscillator(s.template stage_points<i>().at(0))); });
        s.combine();
        o = {s.r.at(0), s.T.at(0), o.path + s.path[0]};
    }
    return o;
}

TEST(RknStep, ConvergesAtOrderEightInPositionDirectionAndPath)
{
    // Errors of order h^8 fall 256-fold as the step halves.
    double position[3], direction[3], path[3];
    for (int k = 0; k < 3; ++k) {
        const Orbit o = one_period(12 << k);
        position[k] = grin::norm(o.r - Vec3{1, 0, 0});
        direction[k] = grin::norm(o.T - Vec3{0, 0.5, 0});
        path[k] = std::fabs(o.path - 1.25 * pi);
    }
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE("halving " + std::to_string(k + 1));
        EXPECT_NEAR(std::log2(position[k] / position[k + 1]), 8, 0.5);
        EXPECT_NEAR(std::log2(direction[k] / direction[k + 1]), 8, 0.5);
        EXPECT_NEAR(std::log2(path[k] / path[k + 1]), 8, 0.6);
    }
    EXPECT_LT(position[2], 1e-10);
}

TEST(RknStep, ItsEmbeddedDifferenceIsOfOrderSeven)
{
    // One step from the same point: the order-6 formula's local error in
    // the direction is of order h^7, and the pair's difference measures it.
    double e[2];
    for (int k = 0; k < 2; ++k) {
        const double h = 0.4 / (1 << k);
        grin::RknSteps<1> s;
        const grin::Sample a = oscillator({1, 0, 0});
        s.start(0, {&a, {0, 0.5, 0}, h, true, nullptr});
        grin::each_stage<1, 9>([&](auto i) { s.set_stage(0, i, oscillator(s.template stage_points<i>().at(0))); });
        s.combine();
        s.finish();
        e[k] = grin::norm(s.eT.at(0));
    }
    EXPECT_NEAR(std::log2(e[0] / e[1]), 7, 0.3);
}

// ---- Fans against the quadrature --------------------------------------------------------

// A profile about (0, 0, 2): n0 and a1 .. a4.
struct Profile {
    const char *what;
    double n0, a[4];
};

// Over fans of 101 rays parallel to the axis, at tolerances across the
// range: every exit direction within the tolerance, every ray's bound
// within it, and (where the profile is smooth at its centre, where the
// pair's difference measures the error) every ray's error within its bound.
TEST(AdjustedSteps, ExitDirectionsStayWithinTheToleranceAndTheirBounds)
{
    const Profile profiles[] = {
        {"the sample", 1.6, {0, -0.025, 0, 0}},
        {"steep: 1.7 falling by r^2 and r^4", 1.7, {0, -0.05, 0, -0.005}},
        {"1.8 falling to 1.4 with r^4", 1.8, {0, 0, 0, -0.025}},
        {"1.4 rising to 1.8 with r^2", 1.4, {0, 0.1, 0, 0}},
        {"a cubic term: not smooth at the centre", 1.6, {0, 0, -0.02, 0}},
        {"kinked at the centre, and every term", 2.0, {-0.05, -0.05, 0.01, -0.0125}},
    };
    const std::vector<Ray> fan = grin::ray_fan(ball, 101, 0);
    for (const Profile &p : profiles) {
        const reference::Ball exact{p.n0, {p.a[0], p.a[1], p.a[2], p.a[3]}, 2};
        std::vector<reference::Exit> exits;
        for (const Ray &r : fan)
            exits.push_back(reference::exit_of(exact, r.origin.y));
        const testing_support::Profile profile{p.n0, {p.a[0], p.a[1], p.a[2], p.a[3]}, {0, 0, 2}};
        const bool smooth = p.a[0] == 0 && p.a[2] == 0;
        const IndexField field{testing_support::profile_index, &profile, true, profile.centre, smooth};
        for (const double tol : {1e-6, 1e-9, 1e-12}) {
            SCOPED_TRACE(std::string(p.what) + ", tolerance " + std::to_string(tol));
            TraceOptions o;
            o.tolerance = tol;
            const std::vector<RayTrace> traces = grin::trace_rays(field, ball, fan, o, 4);
            for (std::size_t i = 0; i < fan.size(); ++i) {
                SCOPED_TRACE("ray at " + std::to_string(fan[i].origin.y));
                ASSERT_EQ(traces[i].status, RayStatus::ok) << traces[i].reason;
                const double error = std::fabs(std::atan2(traces[i].direction.y, traces[i].direction.z) - exits[i].angle);
                EXPECT_LE(error, tol);
                EXPECT_LE(traces[i].error_bound, tol);
                if (smooth) {
                    EXPECT_LE(error, traces[i].error_bound);
                }
                EXPECT_LE(std::fabs(traces[i].optical_path - exits[i].optical_path), tol * 2) << "the path, as an angle";
            }
        }
    }
}

// A tolerance a thousand times looser allows steps 1000^(1/8) = 2.4 times
// longer (est ~ h^9 against an allowance ~ h): a march that nothing but the
// error and its first step caps crosses the sample ball in fewer
// evaluations (a cap of one radius on the step kept it at 34 against 35.7).
TEST(AdjustedSteps, ALooserToleranceTakesFewerEvaluations)
{
    const testing_support::Profile sample{1.6, {0, -0.025, 0, 0}, {0, 0, 2}};
    const IndexField field{testing_support::profile_index, &sample, true, sample.centre, true};
    const std::vector<Ray> fan = grin::ray_fan(ball, 101, 0);
    double per_ray[2];
    const double tolerances[2] = {1e-9, 1e-6};
    for (int k = 0; k < 2; ++k) {
        TraceOptions o;
        o.tolerance = tolerances[k];
        long evaluations = 0;
        for (const RayTrace &t : grin::trace_rays(field, ball, fan, o, 4))
            evaluations += t.evaluations;
        per_ray[k] = static_cast<double>(evaluations) / static_cast<double>(fan.size());
    }
    EXPECT_LT(per_ray[1], 0.85 * per_ray[0]) << per_ray[1] << " evaluations a ray at 1e-6, " << per_ray[0]
                                             << " at 1e-9";
}

// A ray that starts along the surface, just inside, where n falls outwards:
// the gradient bends it in, and by n r sin(phi) = const (phi from the
// radius) it comes back up to where it started, 1e-7 inside, 161 degrees
// round, and never leaves.  The crossing at its start, where its model
// enters the ball, is not where it leaves.  At 1e-3 its drift takes it to
// the surface somewhere round the ball, where it is reflected or, grazing,
// its crossing not found; it is not stopped where it starts, nor reported
// ok.
TEST(AdjustedSteps, ARayAlongTheSurfaceIsNotStoppedWhereItStarts)
{
    const testing_support::Profile falling{1.8, {0, 0, 0, -0.025}, {0, 0, 2}};
    const IndexField field{testing_support::profile_index, &falling, true, falling.centre, true};
    const Vec3 start{0, -2 * (1 - 5e-8), 2};
    TraceOptions o;
    o.tolerance = 1e-3;
    const RayTrace t = grin::trace_ray(field, ball, Ray{start, {0, 0, 1}}, o);
    EXPECT_TRUE(t.status == RayStatus::total_internal_reflection || t.status == RayStatus::step_limit) << t.reason;
    if (t.has_exit) {
        EXPECT_GT(t.optical_path, 2 * 2.0) << "stopped at " << t.exit.y << ", " << t.exit.z;
        EXPECT_NEAR(grin::norm(t.exit - falling.centre), 2, 2e-3) << "on the surface, to about the tolerance";
    }
}

// ---- Grazing rays ------------------------------------------------------------------------

// n = 1.8 - 0.025 r^4 in a ball of 2.5 is 0.823 at its surface, below the
// outside's 1: rays enter only below b = 0.823 R, and those near it enter
// grazing, turn in within a fraction of the radius and come back to the
// surface as steeply.  At loose tolerances the steps are long enough there
// to turn the ray by a radian, beyond the pair's asymptotic law, and to pass
// outside and back within one step (1.7 rad off at 1e-3, reported ok).
// Every ray that enters leaves again (its path is symmetric), within the
// tolerance.
TEST(AdjustedSteps, GrazingEntriesIntoASteepBallLeaveWithinTheTolerance)
{
    const double R = 2.5;
    const testing_support::Profile steep{1.8, {0, 0, 0, -0.025}, {0, 0, R}};
    const IndexField field{testing_support::profile_index, &steep, true, steep.centre, true};
    const Element big{Element::Kind::ball, grin::Ball{steep.centre, R}, grin::Lens{}};
    const reference::Ball exact{1.8, {0, 0, 0, -0.025}, R};
    const double edge = R * steep.n(R); // the highest ray that enters
    for (const double f : {0.9, 0.936, 0.95, 0.97, 0.98, 0.9925, 0.995, 0.999, 0.9999}) {
        for (const double b : {f * edge, -f * edge}) {
            const reference::Exit e = reference::exit_of(exact, b, 400); // 48 nodes: 1.5e-4 off at 0.9999
            for (const double tol : {1e-2, 1e-3, 1e-4, 1e-5, 1e-6}) {
                SCOPED_TRACE("height " + std::to_string(b) + ", tolerance " + std::to_string(tol));
                TraceOptions o;
                o.tolerance = tol;
                const RayTrace t = grin::trace_ray(field, big, Ray{{0, b, -1}, {0, 0, 1}}, o);
                ASSERT_EQ(t.status, RayStatus::ok) << t.reason;
                const double turned = std::atan2(t.direction.y, t.direction.z) - e.angle;
                EXPECT_LE(std::fabs(std::remainder(turned, 2 * pi)), tol); // deviations near pi
                EXPECT_LE(t.error_bound, tol);
            }
        }
    }
}

// A lens with a flat front and a rim of 1, n = 1.7 - 0.05 r^2 - 0.005 r^4
// about its middle, in a beam tilted 10 degrees: rays near the rim are aimed
// at it by the line and turn away from it to leave by the back.  Each ray
// whose exact exit (lens_reference.h) is inside the rim leaves there, within
// the tolerance (some chased a root of the rim behind them: "exit crossing
// not found", or a step shrunk to nothing).
TEST(AdjustedSteps, RaysGrazingALensRimLeaveByItsBackWithinTheTolerance)
{
    namespace ts = testing_support;
    const ts::Profile p{1.7, {0, -0.05, 0, -0.005}, {0, 0, 0.5}};
    const IndexField field{ts::profile_index, &p, true, p.centre, true};
    const Element lens{Element::Kind::lens, grin::Ball{}, grin::Lens{1, 0, 0.5, 1}};
    const double tilt = 10 * pi / 180;
    int compared = 0;
    for (int k = 0; k <= 200; ++k) {
        const double py = 0.8 + 0.2 * k / 200.0;
        const ts::BeamRay b = ts::beam_ray_at({0, 0, 0}, tilt, 0, py);
        const ts::ExitRay exact = ts::lens_ray(p, {1, 0, 0.5}, 1, b.point, b.direction);
        if (!exact.ok || std::hypot(exact.point.x, exact.point.y) > 1 - 1e-6)
            continue;
        ++compared;
        const Vec3 d{0, std::sin(tilt), std::cos(tilt)};
        const Vec3 q{0, static_cast<double>(b.point.y), static_cast<double>(b.point.z)};
        const double want = std::atan2(static_cast<double>(exact.direction.y), static_cast<double>(exact.direction.z));
        for (const double tol : {1e-3, 1e-6, 1e-9}) {
            SCOPED_TRACE("across " + std::to_string(py) + ", tolerance " + std::to_string(tol));
            TraceOptions o;
            o.tolerance = tol;
            const RayTrace t = grin::trace_ray(field, lens, Ray{q - 1.0 * d, d}, o);
            ASSERT_EQ(t.status, RayStatus::ok) << t.reason;
            EXPECT_LE(std::fabs(std::atan2(t.direction.y, t.direction.z) - want), tol);
        }
    }
    EXPECT_GT(compared, 100);
}

// ---- The kinked centre -------------------------------------------------------------------

TEST(AdjustedSteps, RaysThroughAKinkedCentreGoStraightAtAnyTilt)
{
    // n = 1.6 - 0.05 r - 0.004 r^4: straight through the centre, each ray's
    // path is 2 int_0^R n dr; split there, no step straddles the kink.
    const testing_support::Profile kinked{1.6, {-0.05, 0, 0, -0.004}, {0, 0, 2}};
    const IndexField field{testing_support::profile_index, &kinked, true, kinked.centre, false};
    const double R = 2, exact = 2 * (1.6 * R - 0.05 * R * R / 2 - 0.004 * std::pow(R, 5) / 5);
    for (const double degrees : {0.0, 10.0, 33.3, 60.0}) {
        SCOPED_TRACE("tilted " + std::to_string(degrees) + " degrees");
        const double a = degrees * pi / 180;
        const Vec3 u{0, std::sin(a), std::cos(a)};
        for (const double tol : {1e-9, 1e-12}) {
            TraceOptions o;
            o.tolerance = tol;
            const RayTrace t = grin::trace_ray(field, ball, Ray{kinked.centre - 3.0 * u, u}, o);
            ASSERT_EQ(t.status, RayStatus::ok) << t.reason;
            EXPECT_LE(grin::norm(t.direction - u), 4e-16);
            EXPECT_NEAR(t.optical_path, exact, tol * R) << "the path, as an angle";
        }
    }
}

// ---- Lanes -----------------------------------------------------------------------------

TEST(AdjustedSteps, TheBitsAreTheSameWhateverRunsInTheOtherLanes)
{
    // A fan through a ball with a kinked centre (rays split there, rays
    // beside it) and one through a lens (rays that reach its rim), in 1, 2,
    // 4 and 8 lanes: every number of every ray the same to the bit.
    const testing_support::Profile kinked{1.8, {-0.05, -0.05, 0.01, -0.002}, {0, 0, 2}};
    const testing_support::Profile lensy{1.6, {0, -0.03, 0.004, 0}, {0, 0, 0.6}};
    const struct {
        const char *what;
        IndexField field;
        Element element;
        std::vector<Ray> rays;
    } cases[] = {
        {"kinked ball", {testing_support::profile_index, &kinked, true, kinked.centre, false}, ball,
         grin::ray_fan(ball, 41, 3)},
        {"lens", {testing_support::profile_index, &lensy, true, lensy.centre, true},
         {Element::Kind::lens, grin::Ball{}, grin::Lens{1.5, 0.2, -0.15, 1.5}},
         grin::ray_fan({Element::Kind::lens, grin::Ball{}, grin::Lens{1.5, 0.2, -0.15, 1.5}}, 41, 25)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RayTrace> one(c.rays.size());
        grin::tracing::RayQueue first(c.rays.size());
        grin::tracing::trace_in_lanes(c.field, c.element, c.rays.data(), first, TraceOptions{}, one.data(), 1);
        for (const int lanes : {2, 4, 8}) {
            SCOPED_TRACE(std::to_string(lanes) + " lanes");
            std::vector<RayTrace> many(c.rays.size());
            grin::tracing::RayQueue queue(c.rays.size());
            grin::tracing::trace_in_lanes(c.field, c.element, c.rays.data(), queue, TraceOptions{}, many.data(), lanes);
            for (std::size_t i = 0; i < c.rays.size(); ++i) {
                const RayTrace &a = one[i], &b = many[i];
                EXPECT_EQ(a.status, b.status);
                EXPECT_EQ(a.reason, b.reason);
                EXPECT_EQ(std::memcmp(&a.exit, &b.exit, sizeof a.exit), 0);
                EXPECT_EQ(std::memcmp(&a.direction, &b.direction, sizeof a.direction), 0);
                EXPECT_EQ(std::memcmp(&a.optical_path, &b.optical_path, sizeof(double)), 0);
                EXPECT_EQ(std::memcmp(&a.error_bound, &b.error_bound, sizeof(double)), 0);
                EXPECT_EQ(a.evaluations, b.evaluations);
            }
        }
    }
}

} // namespace
