// The focus figures against answers worked out without the tracer: the
// ball and thick-lens formulae, exact straight rays through a homogeneous
// ball, the orbit quadrature of a gradient-index ball, and a Luneburg lens,
// which images a parallel beam perfectly onto its back pole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ball_quadrature.h"
#include "focus.h"
#include "focus_command.h"
#include "focus_figure.h"
#include "module_under_test.h"

namespace {

using grin::Ball;
using grin::Element;
using grin::FocusOptions;
using grin::FocusResult;
using grin::IndexField;
using grin::Lens;
using grin::Vec3;
using testing_support::BallExit;
using testing_support::Profile;
using testing_support::ball_exit;
using testing_support::field_of;
using testing_support::pi;

Element ball(double centre_z, double radius)
{
    return {Element::Kind::ball, Ball{{0, 0, centre_z}, radius}, Lens{}};
}
Element lens(double t, double c1, double c2, double sd)
{
    return {Element::Kind::lens, Ball{}, Lens{t, c1, c2, sd}};
}

FocusOptions in_medium(double outside)
{
    FocusOptions o;
    o.trace.outside_index = outside;
    return o;
}

// |got - want| <= tolerance |want|.
#define EXPECT_RELATIVE(got, want, tolerance) EXPECT_NEAR(got, want, (tolerance) * std::fabs(want))

// ---- First order ---------------------------------------------------------------------

TEST(FirstOrder, HomogeneousBallFocusesAtNDOver4NMinus1FromTheCentre)
{
    struct Case {
        double n;       // the ball's index
        double radius;
        double centre;  // z of the centre
        double outside; // index around it
    };
    constexpr Case cases[] = {
        {1.5, 2, 2, 1},    // the sample's size, crown glass
        {1.8, 0.5, 3, 1},  // small and dense
        {1.6, 2, 2, 1.33}, // in water: n/N takes the place of n
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n) + ", N = " + std::to_string(c.outside));
        const Profile glass{c.n, {0, 0, 0, 0}, {0, 0, c.centre}};
        const FocusOptions o = in_medium(c.outside);
        const FocusResult r = grin::analyse_focus(field_of(glass), ball(c.centre, c.radius), o);
        const double m = c.n / c.outside;
        const double efl = m * 2 * c.radius / (4 * (m - 1));
        EXPECT_RELATIVE(r.first.efl, efl, 1e-8);
        EXPECT_RELATIVE(r.first.bfl, efl - c.radius, 1e-8);
        EXPECT_RELATIVE(r.first.ffl, efl - c.radius, 1e-8);
        EXPECT_NEAR(r.first.back_principal, c.centre, 1e-8 * efl);
        EXPECT_NEAR(r.first.front_principal, c.centre, 1e-8 * efl);
        EXPECT_RELATIVE(r.first.paraxial_focus, c.centre + efl, 1e-8);
        const double A = 0.9 * c.radius;
        EXPECT_RELATIVE(r.first.f_number, efl / (2 * A), 1e-8);
        // The marginal ray leaves deviated by 2 (i - psi).
        const double i = std::asin(A / c.radius), psi = std::asin(A / (m * c.radius));
        EXPECT_RELATIVE(r.first.na, c.outside * std::sin(2 * (i - psi)), 1e-9);
        EXPECT_TRUE(r.failures.empty());
    }
}

TEST(FirstOrder, HomogeneousLensFollowsTheThickLensFormula)
{
    struct Case {
        const char *what;
        Element element;
        double n, outside;
    };
    const Case cases[] = {
        {"biconvex", lens(1.5, 0.2, -0.2, 1.8), 1.5, 1},
        {"plano-convex, curved side first", lens(2, 0.25, 0, 2), 1.6, 1},
        {"biconcave", lens(0.4, -0.3, 0.3, 1.2), 1.5, 1},
        {"negative meniscus", lens(0.5, 0.2, 0.5, 1.5), 1.5, 1},
        {"positive meniscus in water", lens(1.2, 0.4, 0.1, 1.5), 1.7, 1.33},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Lens &l = c.element.lens;
        // Surface powers, reduced thickness T/n; focal lengths in the medium N / power.
        const double p1 = (c.n - c.outside) * l.c1, p2 = (c.outside - c.n) * l.c2;
        const double t = l.thickness / c.n;
        const double power = p1 + p2 - t * p1 * p2;
        const double efl = c.outside / power;
        const double bfl = efl * (1 - t * p1), ffl = efl * (1 - t * p2);
        const Profile glass{c.n, {0, 0, 0, 0}, {0, 0, 0}};
        const FocusResult r = grin::analyse_focus(field_of(glass), c.element, in_medium(c.outside));
        EXPECT_RELATIVE(r.first.efl, efl, 1e-8);
        EXPECT_RELATIVE(r.first.bfl, bfl, 1e-8);
        EXPECT_RELATIVE(r.first.ffl, ffl, 1e-8);
        EXPECT_NEAR(r.first.paraxial_focus, l.thickness + bfl, 1e-8 * std::fabs(efl));
        EXPECT_NEAR(r.first.back_principal, l.thickness + bfl - efl, 1e-8 * std::fabs(efl));
        EXPECT_NEAR(r.first.front_principal, efl - ffl, 1e-8 * std::fabs(efl));
    }
}

TEST(FirstOrder, NegativeMeniscusHasAVirtualFocusInFront)
{
    const Profile glass{1.5, {0, 0, 0, 0}, {0, 0, 0}};
    const FocusResult r = grin::analyse_focus(field_of(glass), lens(0.5, 0.2, 0.5, 1.5), FocusOptions{});
    EXPECT_LT(r.first.efl, 0);
    EXPECT_LT(r.first.paraxial_focus, 0) << "the rays diverge from a point in front of the lens";
    EXPECT_LT(r.first.f_number, 0);
    EXPECT_TRUE(r.failures.empty()) << "diverging rays still reach the image side";
    for (const grin::LsaRow &row : r.lsa)
        EXPECT_LT(row.focus, 0) << "height " << row.height;
}

// The exact ray through a radial ball at height b: its axis crossing from
// the exit point and angle.
double crossing(const BallExit &e) { return e.point.z - e.point.y / std::tan(e.angle); }

TEST(FirstOrder, GradientBallAgreesWithTheQuadratureAtVanishingHeight)
{
    struct Case {
        const char *what;
        Profile profile; // centred at (0, 0, 2), radius 2
        double outside;
    };
    const Case cases[] = {
        {"sample", {1.6, {0, -0.025, 0, 0}, {0, 0, 2}}, 1},
        {"with a fourth-order term", {1.6, {0, -0.025, 0, -0.001}, {0, 0, 2}}, 1},
        {"steep, 1.8 down to 1.4", {1.8, {0, -0.1, 0, 0}, {0, 0, 2}}, 1},
        {"sample in a medium of index 1.2", {1.6, {0, -0.025, 0, 0}, {0, 0, 2}}, 1.2},
    };
    const double R = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // efl(b) = -b / tan(angle) is even in b and smooth for an even
        // profile: two steps of Richardson's extrapolation over b, 2b, 4b
        // leave (b/R)^6 ~ 1e-12.  (Below b ~ 0.01 R the quadrature's own
        // rounding grows as the angle shrinks.)
        auto efl_at = [&](double b) { return -b / std::tan(ball_exit(c.profile, R, b, c.outside).angle); };
        const double b = 0.005 * R;
        const double e1 = efl_at(b), e2 = efl_at(2 * b), e4 = efl_at(4 * b);
        const double r1 = e1 + (e1 - e2) / 3, r2 = e2 + (e2 - e4) / 3;
        const double efl = r1 + (r1 - r2) / 15;
        const FocusResult r = grin::analyse_focus(field_of(c.profile), ball(2, R), in_medium(c.outside));
        EXPECT_RELATIVE(r.first.efl, efl, 1e-8);
        EXPECT_RELATIVE(r.first.bfl, efl - R, 1e-8);
        EXPECT_RELATIVE(r.first.ffl, efl - R, 1e-8);
        EXPECT_NEAR(r.first.back_principal, 2, 1e-8 * efl) << "through the centre";
        EXPECT_NEAR(r.first.front_principal, 2, 1e-8 * efl) << "through the centre";
    }
}

TEST(FirstOrder, ThereIsNoParaxialLimitThroughTheKinkOfALinearTerm)
{
    // n = n0 + a1 r is a cone at its centre: a ray passing at distance b
    // is bent by about a1 b log(R/b), so the power grows without bound as
    // b -> 0.  Far from the centre the same profile is smooth.
    struct Case {
        const char *what;
        Profile profile;
        Element element;
        bool has_limit;
    };
    const Case cases[] = {
        {"ball about the centre of n0 + a1 r + a2 r^2", {1.6, {-0.001, -0.025, 0, 0}, {0, 0, 2}}, ball(2, 2), false},
        {"ball, a steeper cone", {1.8, {-0.05, -0.05, 0, 0}, {0, 0, 2}}, ball(2, 2), false},
        {"lens far from the centre of the cone", {1.6, {-0.01, 0, 0, 0}, {0, 0, 8}}, lens(1, 0.2, -0.2, 1.5), true},
        {"ball with an r^3 term: smooth enough", {1.6, {0, -0.025, 0.001, 0}, {0, 0, 2}}, ball(2, 2), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const FocusResult r = grin::analyse_focus(field_of(c.profile), c.element, FocusOptions{});
        EXPECT_EQ(r.has_paraxial_limit, c.has_limit);
        EXPECT_EQ(std::isfinite(r.first.efl), c.has_limit) << r.first.efl;
        EXPECT_EQ(std::isfinite(r.lsa[0].lsa), c.has_limit);
        EXPECT_TRUE(std::isfinite(r.lsa[0].focus)) << "the rays themselves still cross the axis";
        EXPECT_TRUE(std::isfinite(r.best_focus));
    }
}

// ---- Longitudinal spherical aberration -----------------------------------------------

TEST(Aberration, LsaRowsAreTheQuadraturesAxisCrossings)
{
    const Profile sample{1.6, {0, -0.025, 0, 0}, {0, 0, 2}};
    const Profile steep{1.8, {0, -0.1, 0, 0}, {0, 0, 2}};
    const Profile glass{1.5, {0, 0, 0, 0}, {0, 0, 2}};
    for (const Profile *p : {&sample, &steep, &glass}) {
        SCOPED_TRACE("n0 = " + std::to_string(p->n0) + ", a2 = " + std::to_string(p->a[1]));
        const FocusResult r = grin::analyse_focus(field_of(*p), ball(2, 2), FocusOptions{});
        ASSERT_EQ(r.lsa.size(), 11u);
        const double paraxial = r.first.paraxial_focus;
        for (std::size_t k = 0; k < r.lsa.size(); ++k) {
            const double h = 1.8 * double(k + 1) / 11;
            SCOPED_TRACE("height " + std::to_string(h));
            EXPECT_NEAR(r.lsa[k].height, h, 1e-15);
            const double z = crossing(ball_exit(*p, 2, h));
            EXPECT_NEAR(r.lsa[k].focus, z, 1e-8 * 2);
            EXPECT_NEAR(r.lsa[k].lsa, z - paraxial, 1e-8 * 2);
        }
        if (p == &glass) {
            EXPECT_LT(r.lsa.back().lsa, 0) << "a glass ball focuses its rim short";
        }
    }
}

// ---- Spot and wavefront --------------------------------------------------------------

// Exact rays through a homogeneous ball of index n, radius R, centre on
// the axis at z = c, in air: a ray parallel to the axis at radial distance
// b leaves deviated by delta = 2 (i - psi) towards the axis, still at
// distance b from the centre, so it crosses the axis at z = c + b / sin
// delta and is at radius (z_cross - z) tan(delta) in the plane z.
struct GlassBall {
    double n, R, c;

    // The point in plane z of the ray entering at (x, y), the beam along +z.
    Vec3 at(double x, double y, double z) const
    {
        const double b = std::hypot(x, y);
        if (b == 0)
            return {0, 0, z};
        const double delta = 2 * (std::asin(b / R) - std::asin(b / (n * R)));
        const double rho = (c + b / std::sin(delta) - z) * std::tan(delta);
        return {x / b * rho, y / b * rho, z};
    }
};

struct Spot {
    double rms, geometric;
};

Spot spot_of(const std::vector<Vec3> &points)
{
    Vec3 mean{0, 0, 0};
    for (const Vec3 &p : points)
        mean = mean + p;
    mean = mean / double(points.size());
    double sum = 0, largest = 0;
    for (const Vec3 &p : points) {
        const double d2 = (p.x - mean.x) * (p.x - mean.x) + (p.y - mean.y) * (p.y - mean.y);
        sum += d2;
        largest = std::max(largest, d2);
    }
    return {std::sqrt(sum / double(points.size())), std::sqrt(largest)};
}

// The 21 x 21 cell centres inside the circle of radius A.
std::vector<std::pair<double, double>> grid(double A, int n = 21)
{
    std::vector<std::pair<double, double>> g;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double x = A * (2.0 * i + 1 - n) / n, y = A * (2.0 * j + 1 - n) / n;
            if (x * x + y * y <= A * A)
                g.push_back({x, y});
        }
    return g;
}

TEST(Spot, HomogeneousBallSpotsAgreeWithExactRays)
{
    const GlassBall glass{1.5, 2, 2};
    const Profile profile{1.5, {0, 0, 0, 0}, {0, 0, 2}};
    const FocusResult r = grin::analyse_focus(field_of(profile), ball(2, 2), FocusOptions{});
    const std::vector<std::pair<double, double>> pupil = grid(1.8);
    ASSERT_EQ(r.pupil.size(), pupil.size());
    auto spot_at = [&](double z) {
        std::vector<Vec3> points;
        for (const auto &p : pupil)
            points.push_back(glass.at(p.first, p.second, z));
        return spot_of(points);
    };
    // For straight rays the mean squared spot radius is a quadratic in z:
    // its vertex from three planes.
    const double paraxial = 2 + 1.5 * 2 / (2 * 0.5);
    const double zs[3] = {paraxial - 1, paraxial - 0.5, paraxial};
    double s[3];
    for (int k = 0; k < 3; ++k)
        s[k] = std::pow(spot_at(zs[k]).rms, 2);
    const double best = zs[1] - 0.5 * 0.5 * (s[2] - s[0]) / (s[2] - 2 * s[1] + s[0]);

    EXPECT_NEAR(r.best_focus, best, 1e-8);
    EXPECT_RELATIVE(r.spot_paraxial.rms, spot_at(paraxial).rms, 1e-7);
    EXPECT_RELATIVE(r.spot_paraxial.geometric, spot_at(paraxial).geometric, 1e-7);
    EXPECT_RELATIVE(r.spot_best.rms, spot_at(best).rms, 1e-7);
    EXPECT_RELATIVE(r.spot_best.geometric, spot_at(best).geometric, 1e-7);
    EXPECT_LT(r.spot_best.rms, r.spot_paraxial.rms);
    EXPECT_LT(best, paraxial) << "undercorrected: the least spot lies before the paraxial focus";
}

TEST(Spot, TiltedBeamThroughABallIsTheOnAxisBeamTurnedAboutTheCentre)
{
    // Turning the beam by a about the centre turns every ray with it; its
    // spot in the (untilted) paraxial plane is that of the turned exact rays.
    const GlassBall glass{1.5, 2, 2};
    const Profile profile{1.5, {0, 0, 0, 0}, {0, 0, 2}};
    FocusOptions o;
    o.field_deg = 8;
    const FocusResult r = grin::analyse_focus(field_of(profile), ball(2, 2), o);
    const double a = 8 * pi / 180, paraxial = 5;
    std::vector<Vec3> points;
    for (const auto &p : grid(1.8)) {
        // Two points of the on-axis ray after the ball, turned about the
        // centre, and their line cut by the plane z = paraxial.
        Vec3 q[2];
        for (int k = 0; k < 2; ++k) {
            const Vec3 v = glass.at(p.first, p.second, 4 + 2 * k) - Vec3{0, 0, 2};
            q[k] = Vec3{v.x, v.y * std::cos(a) + v.z * std::sin(a), -v.y * std::sin(a) + v.z * std::cos(a)} +
                   Vec3{0, 0, 2};
        }
        // The ray turned by +a towards +y: (0, sin a, cos a) from (0, 0, 1).
        const double s = (paraxial - q[0].z) / (q[1].z - q[0].z);
        points.push_back(q[0] + s * (q[1] - q[0]));
    }
    const Spot exact = spot_of(points);
    EXPECT_RELATIVE(r.spot_paraxial.rms, exact.rms, 1e-7);
    EXPECT_RELATIVE(r.spot_paraxial.geometric, exact.geometric, 1e-7);
    EXPECT_TRUE(r.failures.empty());
}

// n = sqrt(2 - r^2/R^2): n grad n = 1/2 grad n^2 = -(p - c) / R^2.  Every
// ray of a parallel beam reaches the back pole, along equal optical paths.
struct Luneburg {
    Vec3 centre;
    double R;
};

void luneburg_index(const void *context, const Vec3 &p, double *n, Vec3 *ngradn)
{
    const Luneburg &l = *static_cast<const Luneburg *>(context);
    const Vec3 q = p - l.centre;
    *n = std::sqrt(2 - grin::dot(q, q) / (l.R * l.R));
    *ngradn = (-1 / (l.R * l.R)) * q;
}

TEST(Spot, LuneburgLensImagesPerfectlyOnItsBackPole)
{
    const Luneburg l{{0, 0, 2}, 2};
    const IndexField field{luneburg_index, &l};
    const FocusResult r = grin::analyse_focus(field, ball(2, 2), FocusOptions{});
    EXPECT_RELATIVE(r.first.efl, 2, 1e-8);
    EXPECT_NEAR(r.first.bfl, 0, 1e-8);
    EXPECT_NEAR(r.best_focus, 4, 1e-7);
    for (const grin::LsaRow &row : r.lsa)
        EXPECT_NEAR(row.lsa, 0, 1e-8) << "height " << row.height;
    EXPECT_LT(r.spot_best.rms, 1e-8);
    EXPECT_LT(r.wavefront.rms, 1e-4) << "waves";
    EXPECT_LT(r.wavefront.pv, 1e-3) << "waves";
}

TEST(Wavefront, HomogeneousBallAgreesWithTheOpticalPathsOfExactRays)
{
    // In the meridional plane of a ray at radial distance b: it enters at
    // E = (b, c - R cos i), crosses the chord 2 R cos(psi) at (i - psi) to
    // the axis, leaves deviated by delta = 2 (i - psi).  Its optical path
    // from the plane z = c to the sphere about P = (0, z_best) through the
    // centre is (E.z - c) + n chord + s, s the distance on to the sphere.
    // The grid is symmetric, so the fitted tilt is zero and the piston
    // the mean: the RMS is the paths' standard deviation.
    const double n = 1.5, R = 2, c = 2;
    const Profile profile{n, {0, 0, 0, 0}, {0, 0, c}};
    const FocusResult r = grin::analyse_focus(field_of(profile), ball(c, R), FocusOptions{});
    const GlassBall glass{n, R, c};
    const std::vector<std::pair<double, double>> pupil = grid(1.8);
    auto spot_rms = [&](double z) {
        std::vector<Vec3> points;
        for (const auto &p : pupil)
            points.push_back(glass.at(p.first, p.second, z));
        return spot_of(points).rms;
    };
    const double zs[3] = {4, 4.5, 5};
    double s2[3];
    for (int k = 0; k < 3; ++k)
        s2[k] = spot_rms(zs[k]) * spot_rms(zs[k]);
    const double z_best = zs[1] - 0.5 * 0.5 * (s2[2] - s2[0]) / (s2[2] - 2 * s2[1] + s2[0]);
    const double rho = z_best - c;

    std::vector<double> paths;
    for (const auto &p : pupil) {
        const double b = std::hypot(p.first, p.second);
        const double i = std::asin(b / R), psi = std::asin(b / (n * R)), delta = 2 * (i - psi);
        const double chord = 2 * R * std::cos(psi);
        const double ez = c - R * std::cos(i);
        const double xr = b - chord * std::sin(i - psi), xz = ez + chord * std::cos(i - psi);
        // |X + s d - P| = rho with d = (-sin delta, cos delta): the root near 0.
        const double wr = xr, wz = xz - z_best;
        const double bb = -wr * std::sin(delta) + wz * std::cos(delta), q = wr * wr + wz * wz - rho * rho;
        const double s = -bb + std::sqrt(bb * bb - q) * (bb > 0 ? 1 : -1);
        paths.push_back((ez - c) + n * chord + s);
    }
    double mean = 0;
    for (const double w : paths)
        mean += w / double(paths.size());
    double sum = 0, lo = HUGE_VAL, hi = -HUGE_VAL;
    for (const double w : paths) {
        sum += (w - mean) * (w - mean);
        lo = std::min(lo, w);
        hi = std::max(hi, w);
    }
    const double wave = 0.5876e-3; // mm
    EXPECT_RELATIVE(r.wavefront.rms, std::sqrt(sum / double(paths.size())) / wave, 1e-6);
    EXPECT_RELATIVE(r.wavefront.pv, (hi - lo) / wave, 1e-6);
}

TEST(Wavefront, HomogeneousBallIsFarFromDiffractionLimited)
{
    // A 4 mm glass ball at f/1: its spherical aberration is many waves, and
    // smaller at a longer wavelength in proportion.
    const Profile profile{1.5, {0, 0, 0, 0}, {0, 0, 2}};
    FocusOptions o;
    const FocusResult green = grin::analyse_focus(field_of(profile), ball(2, 2), o);
    o.wavelength_um = 2 * 0.5876;
    const FocusResult red = grin::analyse_focus(field_of(profile), ball(2, 2), o);
    EXPECT_GT(green.wavefront.rms, 1);
    EXPECT_GT(green.wavefront.pv, 3 * green.wavefront.rms);
    EXPECT_RELATIVE(red.wavefront.rms, green.wavefront.rms / 2, 1e-12);
    EXPECT_EQ(red.wavefront.wavelength_um, 2 * 0.5876);
}

// ---- The grid and the beam ---------------------------------------------------------------

TEST(Pupil, GridKeepsTheCellCentresInsideTheCircle)
{
    struct Case {
        int n;
        std::size_t inside; // counted by hand
    };
    // n = 1: the centre; 2: four cells at (+-A/2, +-A/2); 3: all nine, the
    // corners at 0.94 A; 4 and 5: all but the four corners, at 1.06 A and
    // 1.13 A.
    constexpr Case cases[] = {{1, 1}, {2, 4}, {3, 9}, {4, 12}, {5, 21}};
    for (const Case &c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n));
        const std::vector<grin::PupilPoint> g = grin::pupil_grid(1.5, c.n);
        EXPECT_EQ(g.size(), c.inside);
        for (const grin::PupilPoint &p : g)
            EXPECT_LE(std::hypot(p.x, p.y), 1.5);
    }
    EXPECT_EQ(grin::pupil_grid(1.8, 21).size(), grid(1.8).size());
}

TEST(Pupil, ApertureFullOfRaysThatFailIsReported)
{
    // Tilted 40 degrees at a full aperture, part of the beam meets the rim.
    const Profile glass{1.5, {0, 0, 0, 0}, {0, 0, 0}};
    FocusOptions o;
    o.aperture = 1.8;
    o.field_deg = 40;
    const FocusResult r = grin::analyse_focus(field_of(glass), lens(1.5, 0.2, -0.2, 1.8), o);
    ASSERT_FALSE(r.failures.empty());
    int failed = 0;
    for (const auto &f : r.failures) {
        EXPECT_TRUE(f.first == "vignetted" || f.first == "missed" ||
                    f.first == "total internal reflection")
            << f.first;
        failed += f.second;
    }
    EXPECT_GT(failed, 0);
    EXPECT_LT(failed, r.rays);
}

TEST(Pupil, AnyNumberOfThreadsGivesTheSameBits)
{
    const Profile sample{1.6, {0, -0.025, 0, 0}, {0, 0, 2}};
    FocusOptions o;
    o.field_deg = 5;
    o.threads = 1;
    const FocusResult one = grin::analyse_focus(field_of(sample), ball(2, 2), o);
    o.threads = 7; // splits the 349-ray beam unevenly
    const FocusResult many = grin::analyse_focus(field_of(sample), ball(2, 2), o);
    ASSERT_EQ(one.beam.size(), many.beam.size());
    for (std::size_t i = 0; i < one.beam.size(); ++i) {
        EXPECT_EQ(one.beam[i].exit.y, many.beam[i].exit.y) << "ray " << i;
        EXPECT_EQ(one.beam[i].optical_path, many.beam[i].optical_path) << "ray " << i;
    }
    EXPECT_EQ(one.first.efl, many.first.efl);
    EXPECT_EQ(one.best_focus, many.best_focus);
    EXPECT_EQ(one.spot_best.rms, many.spot_best.rms);
    EXPECT_EQ(one.wavefront.rms, many.wavefront.rms);
}

TEST(Validity, OptionsThatCannotBeAreExplainedNamingTheValue)
{
    const Element b = ball(2, 2);
    struct Case {
        const char *what;
        double aperture;
        int pupil;
        double wavelength, field;
        const char *named; // in the explanation; nullptr: fine
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"defaults", 0, 21, 0.5876, 0, nullptr},
        {"aperture the whole ball", 2, 21, 0.5876, 0, nullptr},
        {"a single ray, field -89", 1, 1, 0.5876, -89, nullptr},
        {"negative aperture", -1, 21, 0.5876, 0, "aperture -1"},
        {"aperture beyond the ball", 2.5, 21, 0.5876, 0, "aperture 2.5"},
        {"aperture NaN", nan, 21, 0.5876, 0, "aperture nan"},
        {"no pupil", 1, 0, 0.5876, 0, "pupil 0"},
        {"absurd pupil", 1, 1001, 0.5876, 0, "pupil 1001"},
        {"zero wavelength", 1, 21, 0, 0, "wavelength 0"},
        {"field of 90 degrees", 1, 21, 0.5876, 90, "field 90"},
        {"field of -95 degrees", 1, 21, 0.5876, -95, "field -95"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FocusOptions o;
        o.aperture = c.aperture;
        o.pupil = c.pupil;
        o.wavelength_um = c.wavelength;
        o.field_deg = c.field;
        const std::string why = grin::why_invalid(o, b);
        if (!c.named)
            EXPECT_EQ(why, "");
        else
            EXPECT_NE(why.find(c.named), std::string::npos) << why;
    }
    FocusOptions wide;
    wide.aperture = 1.9;
    EXPECT_NE(grin::why_invalid(wide, lens(1, 0, 0, 1.8)).find("semi-diameter 1.8"), std::string::npos);
}

// ---- The command, through the real module ------------------------------------------------

struct Outcome {
    grin::ExitCode code;
    std::string out, err;
};

Outcome run(const grin::FocusSettings &settings, grin::Format format)
{
    std::ostringstream out, err;
    const grin::ExitCode code = grin::run_focus(testing_support::module_under_test(),
                                                grin::sample_profile, settings, format, out, err);
    return {code, out.str(), err.str()};
}

grin::FocusSettings sample_settings()
{
    grin::FocusSettings s;
    s.element = ball(2, 2);
    return s;
}

std::set<std::string> keys(const nlohmann::json &object)
{
    std::set<std::string> k;
    for (auto it = object.begin(); it != object.end(); ++it)
        k.insert(it.key());
    return k;
}

TEST(FocusCommand, JsonHasExactlyTheKeysAndTheModulesBallAgreesWithTheQuadrature)
{
    const Outcome r = run(sample_settings(), grin::Format::json);
    ASSERT_EQ(r.code, grin::ExitCode::ok) << r.err;
    EXPECT_EQ(r.err, "");
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    using Keys = std::set<std::string>;
    EXPECT_EQ(keys(doc), (Keys{"efl", "bfl", "ffl", "principal_planes", "paraxial_focus", "f_number",
                               "na", "lsa", "best_focus", "spot", "wavefront"}));
    EXPECT_EQ(keys(doc.at("principal_planes")), (Keys{"front", "back"}));
    EXPECT_EQ(keys(doc.at("spot")), (Keys{"paraxial", "best"}));
    for (const char *plane : {"paraxial", "best"})
        EXPECT_EQ(keys(doc.at("spot").at(plane)), (Keys{"rms", "geometric"})) << plane;
    EXPECT_EQ(keys(doc.at("wavefront")), (Keys{"wavelength", "rms", "pv"}));
    ASSERT_EQ(doc.at("lsa").size(), 11u);
    for (const nlohmann::json &row : doc.at("lsa"))
        EXPECT_EQ(keys(row), (Keys{"height", "focus", "lsa"}));

    // The module's sample ball (n = 1.6 - 0.025 r^2 about (0, 0, 2)) against
    // the quadrature of that profile: the marginal row and first order.
    const Profile sample{1.6, {0, -0.025, 0, 0}, {0, 0, 2}};
    const BallExit marginal = ball_exit(sample, 2, 1.8);
    EXPECT_NEAR(doc.at("lsa").at(10).at("focus").get<double>(), crossing(marginal), 2e-8);
    const double f = doc.at("efl").get<double>();
    EXPECT_NEAR(doc.at("bfl").get<double>(), f - 2, 1e-8 * f);
    EXPECT_NEAR(doc.at("paraxial_focus").get<double>(), 2 + f, 1e-8 * f);
    EXPECT_NEAR(doc.at("principal_planes").at("back").get<double>(), 2, 1e-8 * f);
}

TEST(FocusCommand, CsvRowsAreTheJsonFiguresByName)
{
    const nlohmann::json doc = nlohmann::json::parse(run(sample_settings(), grin::Format::json).out);
    std::istringstream csv(run(sample_settings(), grin::Format::csv).out);
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "quantity,value");
    int rows = 0;
    while (std::getline(csv, line)) {
        SCOPED_TRACE(line);
        const std::size_t comma = line.find(',');
        ASSERT_NE(comma, std::string::npos);
        // "lsa.3.focus" is /lsa/2/focus.
        std::string pointer;
        std::istringstream parts(line.substr(0, comma));
        for (std::string part; std::getline(parts, part, '.');)
            pointer += "/" + (std::isdigit(static_cast<unsigned char>(part[0])) ? std::to_string(std::stoi(part) - 1) : part);
        EXPECT_EQ(std::stod(line.substr(comma + 1)), doc.at(nlohmann::json::json_pointer(pointer)).get<double>());
        ++rows;
    }
    EXPECT_EQ(rows, 8 + 1 + 33 + 4 + 3) << "first order, best focus, the LSA, the spot, the wavefront";
}

TEST(FocusPicture, ShowsTheFiguresItPrints)
{
    const Profile sample{1.6, {0, -0.025, 0, 0}, {0, 0, 2}};
    const grin::FocusSettings s = sample_settings();
    FocusOptions o = s.options;
    o.trace.keep_path = true;
    const FocusResult r = grin::analyse_focus(field_of(sample), s.element, o);
    const grin::SectionSubject subject{"tolm_udg_sph", grin::sample_profile, s.element, 1, 0, 0, 1e-9};
    const grin::FocusFigure f = grin::make_focus_figure(subject, field_of(sample), r);
    // Every mark at its figure, and inside the section's window.
    const std::vector<std::pair<std::string, double>> marks = {
        {"profile centre", 2},
        {"front principal plane", r.first.front_principal},
        {"back principal plane", r.first.back_principal},
        {"paraxial focus", r.first.paraxial_focus},
        {"best focus", r.best_focus}};
    ASSERT_EQ(f.marks.size(), marks.size());
    for (std::size_t i = 0; i < marks.size(); ++i) {
        EXPECT_EQ(f.marks[i].label, marks[i].first);
        EXPECT_EQ(f.marks[i].z, marks[i].second) << marks[i].first;
        EXPECT_GT(f.marks[i].z, f.section.x_min);
        EXPECT_LT(f.marks[i].z, f.section.x_max);
    }
    // The curve from the axis out, through every row.
    ASSERT_EQ(f.lsa.size(), r.lsa.size() + 1);
    EXPECT_EQ(f.lsa[0].x, 0);
    EXPECT_EQ(f.lsa.back().x, r.lsa.back().lsa);
    EXPECT_EQ(f.lsa.back().y, 1.8);
    // The chief ray is the fan's zero; a glass-like ball bends the rim short,
    // so the rim ray crosses to the other side at best focus.
    ASSERT_EQ(f.ray_fan.size(), 21u);
    EXPECT_EQ(f.ray_fan[10].x, 0);
    EXPECT_EQ(f.ray_fan[10].y, 0);
    EXPECT_LT(f.ray_fan.back().y, 0);
    // The spot's points about their centroid, with the RMS printed.
    ASSERT_EQ(f.spot.size(), r.pupil.size());
    double sx = 0, sy = 0, s2 = 0;
    for (const grin::PlotPoint &p : f.spot) {
        sx += p.x;
        sy += p.y;
        s2 += p.x * p.x + p.y * p.y;
    }
    const double n = double(f.spot.size());
    EXPECT_NEAR(sx / n, 0, 1e-15);
    EXPECT_NEAR(sy / n, 0, 1e-15);
    EXPECT_NEAR(std::sqrt(s2 / n), r.spot_best.rms, 1e-12);
    EXPECT_EQ(f.spot_rms, r.spot_best.rms);
    EXPECT_NE(f.spot_label.find("best focus"), std::string::npos);
}

TEST(FocusCommand, AfocalPlateGivesNullNotANumberItCannotHave)
{
    // A homogeneous plate (every a zero; k only places the profile's centre).
    grin::FocusSettings s;
    s.element = lens(1, 0, 0, 2);
    std::ostringstream out, err;
    const grin::Profile flat{1.5, {0, 0, 0, 0, 1e-3}};
    const grin::ExitCode code =
        grin::run_focus(testing_support::module_under_test(), flat, s, grin::Format::json, out, err);
    EXPECT_EQ(code, grin::ExitCode::ok) << err.str();
    const nlohmann::json doc = nlohmann::json::parse(out.str());
    for (const char *key : {"efl", "bfl", "ffl", "paraxial_focus", "best_focus"})
        EXPECT_TRUE(doc.at(key).is_null()) << key << ": " << doc.at(key);
    EXPECT_EQ(doc.at("na").get<double>(), 0) << "the marginal ray leaves parallel to the axis";
}

} // namespace
