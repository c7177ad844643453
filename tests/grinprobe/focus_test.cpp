// The focus figures against answers worked out without the tracer
// (focus_reference.h, lens_reference.h): exact refraction in long double
// through homogeneous balls, the orbit quadrature and the ray invariant of
// spherically symmetric gradient balls (odd terms included), and for lenses
// the paraxial ray equation and the ray equation integrated in long double.
// First-order figures must agree within 1e-9 (lengths as a fraction of the
// focal length), the aberration, spots and wavefront within 1e-8 of
// themselves, at wide apertures and for near-perfect profiles too.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <string>
#include <vector>

#include "focus.h"
#include "focus_support.h"
#include "lens_reference.h"

namespace {

using grin::Ball;
using grin::Element;
using grin::FocusOptions;
using grin::FocusResult;
using grin::IndexField;
using grin::Lens;
using grin::Vec3;
using testing_support::BallFirstOrder;
using testing_support::ExitRay;
using testing_support::L3;
using testing_support::Profile;
using testing_support::Real;
using testing_support::ball;
using testing_support::ball_first_order;
using testing_support::field_of;
using testing_support::field_with_centre;
using testing_support::lens;
using testing_support::options;
using testing_support::pi;
using testing_support::profile_index;
using testing_support::sample;
using testing_support::within;
namespace ref = testing_support;

// ---- The profiles and elements of the tables --------------------------------------

const Profile steep{1.8, {0, -0.1, 0, 0}, {0, 0, 2}};
// The r^3 term of the issue's example: efl 2.4352821788 from the invariant.
const Profile odd{1.6, {0, -0.02, -0.003, 0.0005}, {0, 0, 2}};
// Near-perfect: the Luneburg law fitted with a1 = 0 (five terms otherwise),
// and with a1 = a3 = 0 as the README does.
const Profile near_perfect{1.4139056255959834, {0, -0.10160220296951598, 0.014516238757812579, -0.008226237041984077}, {0, 0, 2}};
// The entries of a multiply r, r^2, r^3 and r^4, counted from the centre. At the surface, r = 2,
// this fit gives 1.41377 - 0.08621 * 4 - 0.00420 * 16 = 1.0018, so a ray hardly refracts on
// entering from air and nearly all the bending comes from the gradient.
const Profile even_luneburg{1.4137684872818153, {0, -0.08620505092670988, 0, -0.0041969549944097535}, {0, 0, 2}};
// ---- First order ---------------------------------------------------------------------


void expect_first_order(const FocusResult &r, Real f_image, Real bfl, Real ffl, Real front_principal,
                        Real back_principal, Real focus, Real N)
{
    // Positions and distances are judged against f_image, not against themselves, because a back
    // focal length can come close to zero and a relative test of it would then fail on rounding
    // alone. Focal lengths and f-numbers are never near zero here and are compared relative to
    // their own size.
    const double tolerance = grin::first_order_accuracy;
    // Without a limit the figures below are NaN, so nothing more is worth comparing. ASSERT_TRUE
    // leaves only this helper: the calling test goes on with its next statement or row.
    ASSERT_TRUE(r.has_paraxial_limit) << r.first.why_none;
    EXPECT_TRUE(within(r.first.image_focal_length, f_image, tolerance));
    // N is the index around the element. The efl is the image-side focal length divided by it, so
    // the two agree in air and differ by a factor of 1.33 in water; the two f-numbers below differ
    // in the same way.
    EXPECT_TRUE(within(r.first.efl, f_image / N, tolerance));
    EXPECT_TRUE(within(r.first.bfl, bfl, tolerance, f_image));
    EXPECT_TRUE(within(r.first.ffl, ffl, tolerance, f_image));
    EXPECT_TRUE(within(r.first.front_principal, front_principal, tolerance, f_image));
    EXPECT_TRUE(within(r.first.back_principal, back_principal, tolerance, f_image));
    EXPECT_TRUE(within(r.first.paraxial_focus, focus, tolerance, f_image));
    EXPECT_TRUE(within(r.first.f_number, std::fabs(f_image / N) / (2 * r.aperture), tolerance));
    EXPECT_TRUE(within(r.first.image_f_number, std::fabs(f_image) / (2 * r.aperture), tolerance));
    EXPECT_LT(r.first.spread, tolerance / 10) << "the limit's own estimate of its error";
}

// Each profile is run through analyse_focus and compared with ball_first_order, which uses the ray
// invariant. The ball spans z = 0 to 4, and every profile has its centre at the ball's centre, as
// the symmetry behind the invariant requires. A new row has to keep both.
TEST(FirstOrder, BallsAgreeWithTheRayInvariant)
{
    struct Case {
        const char *what;
        Profile profile; // about (0, 0, 2); radius 2
        double outside;
    };
    const Case cases[] = {
        {"glass 1.5 in air", {1.5, {0, 0, 0, 0}, {0, 0, 2}}, 1},
        {"glass 1.8 in air", {1.8, {0, 0, 0, 0}, {0, 0, 2}}, 1},
        {"glass 1.6 in water", {1.6, {0, 0, 0, 0}, {0, 0, 2}}, 1.33},
        {"the sample", sample, 1},
        {"steep, 1.8 down to 1.4", steep, 1},
        {"with r^3 and r^4 terms", odd, 1},
        {"r^3 alone", {1.6, {0, 0, 0.01, 0}, {0, 0, 2}}, 1},
        {"near-perfect, five terms but a1", near_perfect, 1},
        {"the even Luneburg fit", even_luneburg, 1},
        {"the sample in a medium of index 1.2", sample, 1.2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const BallFirstOrder want = ball_first_order(c.profile, 2, c.outside);
        const FocusResult r = grin::analyse_focus(field_with_centre(c.profile), ball(2, 2), options(c.outside));
        // The principal position is passed twice because the front and back principal planes of a
        // centred ball coincide; a lens needs two separate values.
        expect_first_order(r, want.f_image, want.bfl, want.ffl, want.principal, want.principal, want.focus,
                           c.outside);
        EXPECT_TRUE(r.failures.empty());
    }
    // The invariant itself against closed forms: a glass ball's n R /
    // (2 (n - N)), and R for the Luneburg law (n'/r n^2 integrates to -1/2R).
    const Profile water_glass{1.6, {0, 0, 0, 0}, {0, 0, 2}};
    // The reciprocal of the power is the efl, without the factor N of the image-side length. For
    // this ball it is 1.6 * 2 / (2 * 0.27) = 5.926, while the image focal length in water would be
    // 1.33 times that. The check keeps the reference itself honest before the tracer is judged by
    // it.
    const double f_water = static_cast<double>(1 / ref::paraxial_ball_power(water_glass, 2, 1.33));
    EXPECT_TRUE(within(f_water, 1.6L * 2 / (2 * (1.6L - 1.33L)), 1e-15));
}

// Here the front and back principal planes lie apart, and the gradient's centre may lie inside the
// glass or far outside it, so no ball formula applies. The lens() arguments are thickness, front
// curvature, back curvature and semi-diameter, with the front vertex at z = 0.
TEST(FirstOrder, LensesAgreeWithTheParaxialRayEquation)
{
    struct Case {
        const char *what;
        Element element;
        Profile profile;
        double outside;
    };
    const Case cases[] = {
        {"biconvex glass", lens(1.5, 0.2, -0.2, 1.8), {1.5, {0, 0, 0, 0}, {0, 0, 0}}, 1},
        {"plano-convex, curved side first", lens(2, 0.25, 0, 2), {1.6, {0, 0, 0, 0}, {0, 0, 0}}, 1},
        {"biconcave", lens(0.4, -0.3, 0.3, 1.2), {1.5, {0, 0, 0, 0}, {0, 0, 0}}, 1},
        {"negative meniscus", lens(0.5, 0.2, 0.5, 1.5), {1.5, {0, 0, 0, 0}, {0, 0, 0}}, 1},
        {"positive meniscus in water", lens(1.2, 0.4, 0.1, 1.5), {1.7, {0, 0, 0, 0}, {0, 0, 0}}, 1.33},
        {"gradient, centre inside, r^3 term", lens(1.5, 0.2, -0.15, 1.5), {1.6, {0, -0.03, 0.004, 0}, {0, 0, 0.6}}, 1},
        {"gradient plate, centre behind", lens(1, 0, 0, 1.5), {1.6, {0, -0.02, 0, 0.001}, {0, 0, 3}}, 1},
        {"a cone far from its tip", lens(1, 0.2, -0.2, 1.5), {1.6, {-0.01, 0, 0, 0}, {0, 0, 8}}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Lens &l = c.element.lens;
        const ref::LensFirstOrder want = ref::lens_first_order(c.profile, {l.thickness, l.c1, l.c2}, c.outside);
        if (c.profile.a[0] == 0 && c.profile.a[1] == 0 && c.profile.a[3] == 0) {
            // Homogeneous: the reference is the thick-lens formula.
            const Real n = c.profile.n0, N = c.outside;
            // Each surface contributes the index step times its curvature, and t is the thickness
            // reduced by the index. For the biconvex row p1 = p2 = 0.5 * 0.2 = 0.1 and t = 1.5 /
            // 1.5 = 1, so the power is 0.2 - 0.01 = 0.19, the focal length 5.263 and the back
            // focal length 5.263 * 0.9 = 4.737.
            const Real p1 = (n - N) * l.c1, p2 = (N - n) * l.c2, t = l.thickness / n;
            const Real power = p1 + p2 - t * p1 * p2;
            EXPECT_TRUE(within(static_cast<double>(want.image_focal_length), N / power, 1e-14));
            EXPECT_TRUE(within(static_cast<double>(want.bfl), N / power * (1 - t * p1), 1e-14, N / power));
        }
        const FocusResult r = grin::analyse_focus(field_with_centre(c.profile), c.element, options(c.outside));
        expect_first_order(r, want.image_focal_length, want.bfl, want.ffl, want.front_principal,
                           want.back_principal, want.paraxial_focus, c.outside);
    }
}

TEST(FirstOrder, NoLimitIsGivenWhereThePowerStillChangesNearTheAxis)
{
    // A linear term a1 r bends a ray passing at distance b from the centre
    // by about a1 b log(R/b): the power grows without bound as b -> 0, and
    // by a1 ln 2 each halving.  Each row's near-axis focal length drifts;
    // none may be printed as a limit.
    struct Case {
        const char *what;
        Profile profile;
    };
    const Case cases[] = {
        {"a1 = 1e-7: 2.41014 at h 1e-2, 2.41018 at 1e-9", {1.6, {1e-7, -0.025, 0, 0}, {0, 0, 2}}},
        {"a1 = 1e-8", {1.6, {1e-8, -0.025, 0, 0}, {0, 0, 2}}},
        {"a steeper cone", {1.8, {-0.05, -0.05, 0, 0}, {0, 0, 2}}},
        {"the five-term Luneburg fit", {1.4139056255959834, {0.00425362277952775, -0.10160220296951598, 0.014516238757812579, -0.008226237041984077}, {0, 0, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const FocusResult r = grin::analyse_focus(field_with_centre(c.profile), ball(2, 2), FocusOptions{});
        // These rows differ from those of the ball table in having a1 other than zero. Even 1e-8
        // has to be recognised, though the drift it causes is far too small to notice by comparing
        // two focal lengths at ordinary heights.
        EXPECT_FALSE(r.has_paraxial_limit);
        EXPECT_NE(r.first.why_none.find("no paraxial limit"), std::string::npos) << r.first.why_none;
        // The paraxial spot and the lsa belong in this list because both are measured from the
        // paraxial focus: without a limit they have no reference point and must be NaN too, rather
        // than a number taken from some small height.
        for (const double v : {r.first.efl, r.first.image_focal_length, r.first.bfl, r.first.ffl,
                               r.first.front_principal, r.first.back_principal, r.first.paraxial_focus,
                               r.first.f_number, r.spot_paraxial.rms, r.lsa[0].lsa})
            EXPECT_TRUE(std::isnan(v)) << v;
        // The focus of a row is where that one ray crosses the axis, which needs no limit; only
        // its distance from the paraxial focus is lost. The best focus and the wavefront likewise
        // come from rays at finite heights.
        EXPECT_TRUE(std::isfinite(r.lsa[0].focus)) << "the rays themselves still cross the axis";
        EXPECT_TRUE(std::isfinite(r.best_focus));
        EXPECT_TRUE(std::isfinite(r.wavefront.rms)) << r.wavefront.why_none;
    }
}

TEST(FirstOrder, NegativeMeniscusHasAVirtualFocusInFront)
{
    const Profile glass{1.5, {0, 0, 0, 0}, {0, 0, 0}};
    const FocusResult r = grin::analyse_focus(field_of(glass), lens(0.5, 0.2, 0.5, 1.5), FocusOptions{});
    // Worked through the thick-lens formula: p1 = 0.5 * 0.2 = 0.1, p2 = -0.5 * 0.5 = -0.25 and t =
    // 0.5 / 1.5, so the power is -0.1417 and the efl -7.059. The back focal length is -6.824 from
    // the back vertex at z = 0.5, which puts the focus at z = -6.32.
    EXPECT_LT(r.first.efl, 0);
    EXPECT_LT(r.first.paraxial_focus, 0) << "the rays diverge from a point in front of the lens";
    EXPECT_EQ(r.first.f_number, -r.first.efl / (2 * r.aperture)) << "the magnitude, as designers quote it";
    EXPECT_TRUE(r.failures.empty()) << "diverging rays still reach the image side";
    // The rays never meet behind the lens; a row's focus is where the outgoing line, carried
    // backwards, cuts the axis. The sign therefore has to be negative at every height, not just
    // near the axis.
    for (const grin::LsaRow &row : r.lsa)
        EXPECT_LT(row.focus, 0) << "height " << row.height;
    EXPECT_TRUE(std::isfinite(r.wavefront.rms)) << r.wavefront.why_none;
}

// ---- The beam against its reference rays ------------------------------------------

// A beam's reference: its rays in pupil order, the chief ray, the exit
// pupil and the meridional rays at the aberration's heights.
struct Reference {
    std::vector<std::pair<Real, Real>> pupil;
    // Both vectors follow the order of pupil, so index i means the same pupil point in each, and
    // in the OPD arrays compared later. on_axis holds the untilted beam, which is needed because
    // the best focus is found from it even when the beam is tilted.
    std::vector<ExitRay> beam, on_axis;
    ExitRay chief;
    std::vector<ExitRay> lsa; // heights A k / 11
    // reference() leaves these two and paraxial_focus unset, since they depend on the kind of
    // element. Each test must fill in all three before it calls expect_beam, with NaN for a
    // paraxial focus that does not exist.
    Real pupil_z, pupil_semi_diameter;
    Real paraxial_focus; // NaN: none
};

// A ray of the element for pupil point (x, y) of a beam tilted by a.
using RayMaker = std::function<ExitRay(Real tilt, Real x, Real y)>;

// Tilt is in radians, while the options take degrees, so callers convert. The grid must have as
// many cells across as the pupil of the analysed beam, because expect_beam matches the OPD values
// one by one.
Reference reference(const RayMaker &ray, Real A, Real tilt, int grid = 21)
{
    Reference f;
    f.pupil = ref::pupil_cells(A, grid);
    for (const auto &p : f.pupil) {
        f.beam.push_back(ray(tilt, p.first, p.second));
        // An untilted beam is its own on-axis beam, so its rays are copied instead of being
        // integrated a second time in long double.
        f.on_axis.push_back(tilt == 0 ? f.beam.back() : ray(0, p.first, p.second));
    }
    f.chief = ray(tilt, 0, 0);
    // Heights start at A / 11, as a ray along the axis has no crossing point of its own. The last
    // one, k = 11, is the marginal ray at the full aperture, which expect_beam takes from the back
    // of the vector.
    for (int k = 1; k <= 11; ++k)
        f.lsa.push_back(ray(0, 0, A * k / 11));
    return f;
}

// Every beam figure of r against the reference, within `tolerance` of itself.
void expect_beam(const FocusResult &r, const Reference &f, Real N, double tolerance)
{
    // For a profile with no paraxial limit the image focal length is NaN, which would make every
    // comparison scaled by it fail; the aperture then serves as the length to measure errors
    // against.
    const double length_scale =
        std::isfinite(r.first.image_focal_length) ? r.first.image_focal_length : r.aperture;
    for (std::size_t k = 0; k < f.lsa.size(); ++k) {
        SCOPED_TRACE("aberration row " + std::to_string(k + 1));
        const Real z = ref::axis_crossing(f.lsa[k]);
        EXPECT_TRUE(within(r.lsa[k].focus, z, grin::first_order_accuracy, length_scale));
        if (std::isfinite(static_cast<double>(f.paraxial_focus))) {
            EXPECT_TRUE(within(r.lsa[k].lsa, z - f.paraxial_focus, tolerance));
        }
    }
    const L3 marginal = f.lsa.back().direction;
    // The transverse part of the marginal ray's direction is the sine of its angle to the axis, so
    // this is N sin(theta). It comes from the untilted ray at full height, so a tilted beam has
    // the same aperture figure.
    EXPECT_TRUE(within(r.first.na, N * std::hypot(marginal.x, marginal.y), tolerance));

    // The plane is chosen from the untilted rays and the tilted beam's spot is then taken in that
    // same plane. Looking for the least spot of the tilted beam itself would give another plane
    // and other figures.
    const Real best = ref::least_rms_plane(f.on_axis);
    // Dividing by the distance from the best focus to the marginal crossing is much stricter than
    // dividing by the focal length: the less aberration a beam has, the more closely its plane
    // must be found.
    const Real scale = std::fabs(best - ref::axis_crossing(f.lsa.back())); // the beam's depth of focus
    EXPECT_TRUE(within(r.best_focus, best, tolerance, scale));
    const ref::SpotFigure at_best = ref::spot(f.beam, best);
    EXPECT_TRUE(within(r.spot_best.rms, at_best.rms, tolerance));
    EXPECT_TRUE(within(r.spot_best.geometric, at_best.geometric, tolerance));
    if (std::isfinite(static_cast<double>(f.paraxial_focus))) {
        const ref::SpotFigure at_paraxial = ref::spot(f.beam, f.paraxial_focus);
        EXPECT_TRUE(within(r.spot_paraxial.rms, at_paraxial.rms, tolerance));
        EXPECT_TRUE(within(r.spot_paraxial.geometric, at_paraxial.geometric, tolerance));
    }

    // The wavefront against the sphere about the centroid at best focus.
    const grin::PupilWavefront &w = r.pupil_wavefront;
    EXPECT_TRUE(within(w.exit_pupil.z, f.pupil_z, 1e-9, r.aperture));
    EXPECT_TRUE(within(w.exit_pupil.semi_diameter, f.pupil_semi_diameter, 1e-9));
    const L3 image = ref::centroid(f.beam, best);
    std::vector<std::pair<Real, Real>> unit_pupil;
    // OPD values are tied to pupil points in units of the aperture, so the reference points are
    // divided by it before they are handed on.
    for (const auto &p : f.pupil)
        unit_pupil.push_back({p.first / r.aperture, p.second / r.aperture});
    // The wavelength is 0.5876 micrometres written in the unit of the lengths, which are thus
    // taken as millimetres. Results passed to this helper must have been analysed at that
    // wavelength, or all the wave counts would be off by the ratio.
    const ref::WavefrontFigure wave = ref::wavefront(f.beam, f.chief, unit_pupil, image, f.pupil_z, N, 0.5876e-3L);
    EXPECT_TRUE(within(r.wavefront.rms, wave.rms, tolerance));
    EXPECT_TRUE(within(r.wavefront.pv, wave.pv, tolerance));
    ASSERT_EQ(w.opd.size(), wave.opd.size());
    Real worst = 0, largest = 0;
    for (std::size_t i = 0; i < wave.opd.size(); ++i) {
        // The greatest error is set against the largest OPD of the whole pupil. A relative test at
        // each point would be meaningless near the chief ray, where the OPD itself is zero.
        worst = std::max(worst, std::fabs(w.opd[i] - wave.opd[i]));
        largest = std::max(largest, std::fabs(wave.opd[i]));
    }
    EXPECT_LE(static_cast<double>(worst), tolerance * static_cast<double>(largest)) << "OPD point by point";
    // Through focus: the same about a point 0.01 behind.
    const L3 behind = image + L3{0, 0, 0.01L};
    const ref::WavefrontFigure moved = ref::wavefront(f.beam, f.chief, unit_pupil, behind, f.pupil_z, N, 0.5876e-3L);
    // opd_about works from the finished result and a new reference point, without another
    // analysis. Agreement here shows that the result keeps enough about each ray to refer its path
    // to a different sphere.
    const std::vector<double> opd = grin::opd_about(r, {static_cast<double>(behind.x), static_cast<double>(behind.y),
                                                        static_cast<double>(behind.z)});
    worst = largest = 0;
    for (std::size_t i = 0; i < opd.size(); ++i) {
        worst = std::max(worst, std::fabs(opd[i] - moved.opd[i]));
        largest = std::max(largest, std::fabs(moved.opd[i]));
    }
    EXPECT_LE(static_cast<double>(worst), tolerance * static_cast<double>(largest)) << "OPD about another point";
}

TEST(Beam, TraceFanAndFocusBeamShareOnePupilAcrossTheRays)
{
    // A tilted fan and a tilted beam: every ray's line passes at h across
    // the rays (along (0, cos a, -sin a)) from the ball's centre or the
    // lens's front vertex, h = (2i + 1 - N) / N of the aperture for the fan
    // and the pupil's y for the beam.
    grin::Element ball{};
    // Inside this test the names ball and lens are local elements that hide the helper functions,
    // so their fields are filled in directly: centre and radius for the ball; thickness, two
    // curvatures and semi-diameter for the lens.
    ball.kind = grin::Element::Kind::ball;
    ball.ball = {{0, 0, 2}, 2};
    grin::Element lens{};
    lens.kind = grin::Element::Kind::lens;
    lens.lens = {2, 0.4, -0.3, 1.5};
    const double a_deg = 20, a = a_deg * 3.14159265358979323846 / 180;
    // This is perpendicular to the beam's direction (0, sin a, cos a), so the product with it does
    // not change when a ray's origin slides along its line. The test thus fixes the line, not
    // where on it the ray starts.
    const grin::Vec3 across{0, std::cos(a), -std::sin(a)};
    for (const auto &[element, middle, edge] : {std::tuple{ball, grin::Vec3{0, 0, 2}, 2.0},
                                                std::tuple{lens, grin::Vec3{0, 0, 0}, 1.5}}) {
        const std::vector<grin::Ray> fan = grin::ray_fan(element, 5, a_deg);
        ASSERT_EQ(fan.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            // Five rays sit at -0.8, -0.4, 0, 0.4 and 0.8 of the edge, the centres of five equal
            // strips, so none grazes the rim. For the ball that is -1.6 to 1.6. The beam ray for
            // pupil point (0, h) has to lie on the same line as the fan's ray.
            const double h = (2 * i + 1 - 5) / 5.0 * edge;
            for (const grin::Ray &ray : {fan[std::size_t(i)], grin::beam_ray(element, a_deg, {0, h})}) {
                const grin::Vec3 w = ray.origin - middle;
                EXPECT_NEAR(grin::dot(w, across), h, 1e-12) << "ray " << i;
                EXPECT_NEAR(w.x, 0, 1e-15);
                EXPECT_NEAR(ray.direction.y, std::sin(a), 1e-15);
            }
        }
    }
}

TEST(Beam, GlassBallsAgreeWithExactRefraction)
{
    struct Case {
        const char *what;
        double n, outside, aperture, tilt_deg;
    };
    const Case cases[] = {
        {"crown glass, 0.9 R", 1.5, 1, 1.8, 0},
        {"crown glass, 0.975 R", 1.5, 1, 1.95, 0},
        {"n 1.8: the best focus inside the ball", 1.8, 1, 1.8, 0},
        {"n 1.8 at 0.975 R", 1.8, 1, 1.95, 0},
        {"in water", 1.6, 1.33, 1.8, 0},
        {"tilted 8 degrees", 1.5, 1, 1.8, 8},
    };
    const Real R = 2;
    const L3 c{0, 0, 2};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const RayMaker ray = [&](Real tilt, Real x, Real y) {
            const ref::BeamRay b = ref::beam_ray_at(c, tilt, x, y);
            return ref::glass_ball_ray(k.n, R, c, k.outside, b.point, b.direction, c);
        };
        Reference f = reference(ray, k.aperture, k.tilt_deg * pi / 180);
        const Real m = Real(k.n) / k.outside;
        // With n = 1.5 in air, m R / (2 (m - 1)) = 3 / 1, which puts the focus at z = 5, one unit
        // behind the back pole at 4. With n = 1.8 it is 3.6 / 1.6 = 2.25, so z = 4.25, just
        // outside the glass.
        f.paraxial_focus = c.z + m * R / (2 * (m - 1));
        f.pupil_z = c.z; // the centre images itself
        f.pupil_semi_diameter = k.aperture;
        const Profile glass{k.n, {0, 0, 0, 0}, {0, 0, 2}};
        const FocusResult r = grin::analyse_focus(field_of(glass), ball(2, 2), options(k.outside, k.aperture, k.tilt_deg));
        // A failed ray has no OPD, so the point-by-point comparison only makes sense for a whole
        // beam; the row stops here if any ray was lost.
        ASSERT_TRUE(r.failures.empty());
        expect_beam(r, f, k.outside, 1e-8);
        // The paraxial focus of this ball lies 0.25 behind the surface, but the outer rays cross
        // sooner and draw the best focus in front of the back pole. The result has to flag that
        // this plane is within the element.
        if (k.n == 1.8 && k.aperture == 1.8) {
            EXPECT_TRUE(r.best_focus_inside);
        }
    }
}

TEST(Beam, GradientBallsAgreeWithTheQuadrature)
{
    struct Case {
        const char *what;
        Profile profile;
        double outside, aperture;
    };
    const Case cases[] = {
        {"the sample", sample, 1, 1.8},
        {"the sample at 0.975 R", sample, 1, 1.95},
        {"steep", steep, 1, 1.8},
        {"r^3 and r^4 terms", odd, 1, 1.8},
        {"near-perfect", near_perfect, 1, 1.8},
        {"the even Luneburg fit at 0.975 R", even_luneburg, 1, 1.95},
        {"the five-term fit, a1 too: no paraxial focus",
         {1.4139056255959834, {0.00425362277952775, -0.10160220296951598, 0.014516238757812579, -0.008226237041984077}, {0, 0, 2}}, 1, 1.8},
        {"the sample in a medium of 1.2", sample, 1.2, 1.8},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const RayMaker ray = [&](Real tilt, Real x, Real y) {
            return ref::gradient_ball_ray(k.profile, 2, k.outside, tilt, x, y);
        };
        Reference f = reference(ray, k.aperture, 0);
        // An a1 term leaves no paraxial focus. NaN here makes expect_beam skip the lsa and the
        // paraxial spot for that row, while its best focus, wavefront and crossings are still
        // compared.
        f.paraxial_focus = k.profile.a[0] == 0 ? ball_first_order(k.profile, 2, k.outside).focus : NAN;
        f.pupil_z = 2;
        f.pupil_semi_diameter = k.aperture;
        const FocusResult r = grin::analyse_focus(field_with_centre(k.profile), ball(2, 2), options(k.outside, k.aperture));
        ASSERT_TRUE(r.failures.empty());
        expect_beam(r, f, k.outside, 1e-8);
    }
}

TEST(Beam, LensesAgreeWithTheIntegratedRayEquation)
{
    struct Case {
        const char *what;
        Element element;
        Profile profile;
        double aperture, tilt_deg;
    };
    const Case cases[] = {
        {"biconvex glass", lens(1.5, 0.2, -0.2, 1.8), {1.5, {0, 0, 0, 0}, {0, 0, 0}}, 1.6, 0},
        {"gradient, centre inside, r^3 term", lens(1.5, 0.2, -0.15, 1.5), {1.6, {0, -0.03, 0.004, 0}, {0, 0, 0.6}}, 1.3, 0},
        {"the same tilted 5 degrees", lens(1.5, 0.2, -0.15, 1.5), {1.6, {0, -0.03, 0.004, 0}, {0, 0, 0.6}}, 1.2, 5},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const Lens &l = k.element.lens;
        const ref::LensShape shape{l.thickness, l.c1, l.c2};
        const RayMaker ray = [&](Real tilt, Real x, Real y) {
            // A lens beam is laid out about the front vertex, where a ball's is laid out about its
            // centre. That plane is not its own image, so the exit pupil's position and size have
            // to come from the first-order reference below.
            const ref::BeamRay b = ref::beam_ray_at({0, 0, 0}, tilt, x, y);
            return ref::lens_ray(k.profile, shape, 1, b.point, b.direction);
        };
        Reference f = reference(ray, k.aperture, k.tilt_deg * pi / 180);
        const ref::LensFirstOrder first = ref::lens_first_order(k.profile, shape, 1);
        f.paraxial_focus = first.paraxial_focus;
        f.pupil_z = first.pupil_z;
        f.pupil_semi_diameter = k.aperture * std::fabs(first.pupil_magnification);
        const FocusResult r = grin::analyse_focus(field_with_centre(k.profile), k.element, options(1, k.aperture, k.tilt_deg));
        ASSERT_TRUE(r.failures.empty());
        expect_beam(r, f, 1, 1e-8);
    }
}

// n = sqrt(2 - r^2/R^2): n grad n = 1/2 grad n^2 = -(p - c) / R^2.  Every
// ray of a parallel beam reaches the back pole, along equal optical paths.
struct Luneburg {
    Vec3 centre;
    double R;
};

// The context must point to a Luneburg that outlives the field using it. The index falls from
// sqrt(2) at the centre to 1 at r = R, so it meets air without a step; the callback gives n times
// the gradient, not the gradient alone.
void luneburg_index(const void *context, const Vec3 &p, double *n, Vec3 *ngradn)
{
    const Luneburg &l = *static_cast<const Luneburg *>(context);
    const Vec3 q = p - l.centre;
    *n = std::sqrt(2 - grin::dot(q, q) / (l.R * l.R));
    *ngradn = (-1 / (l.R * l.R)) * q;
}

TEST(Beam, LuneburgLensImagesPerfectlyOnItsBackPole)
{
    const Luneburg l{{0, 0, 2}, 2};
    const IndexField field{luneburg_index, &l};
    FocusOptions o;
    o.aperture = 1.95;
    const FocusResult r = grin::analyse_focus(field, ball(2, 2), o);
    EXPECT_TRUE(within(r.first.efl, 2, 1e-9));
    // The efl is R = 2 measured from the centre at z = 2, so the focus falls on the back pole at z
    // = 4 and the back focal length is zero. Quantities expected to be zero need an absolute
    // bound.
    EXPECT_NEAR(r.first.bfl, 0, 1e-9 * 2);
    EXPECT_NEAR(r.best_focus, 4, 1e-9);
    for (const grin::LsaRow &row : r.lsa)
        EXPECT_NEAR(row.lsa, 0, 1e-9) << "height " << row.height;
    EXPECT_LT(r.spot_best.rms, 1e-9);
    EXPECT_LT(r.wavefront.rms, 1e-5) << "waves";
    EXPECT_LT(r.wavefront.pv, 1e-4) << "waves";
    // The computed focus may round to either side of 4 by a tiny amount, so a focus on the surface
    // must not count as inside merely because of the last digits.
    EXPECT_FALSE(r.best_focus_inside) << "on the surface";
}

TEST(Beam, WavefrontScalesWithTheWavelengthAndLeadsWhereThePathIsShort)
{
    // A glass ball bends its rim short: against the sphere about the
    // paraxial focus the rim's wavefront is the more curved, ahead of the
    // sphere, its path to it the shorter (OPD > 0).  At four times the
    // wavelength, a quarter as many waves.
    const Profile glass{1.5, {0, 0, 0, 0}, {0, 0, 2}};
    FocusOptions o;
    const FocusResult green = grin::analyse_focus(field_of(glass), ball(2, 2), o);
    o.wavelength_um = 4 * 0.5876;
    const FocusResult red = grin::analyse_focus(field_of(glass), ball(2, 2), o);
    EXPECT_TRUE(within(red.wavefront.rms, green.wavefront.rms / 4, 1e-12));
    const grin::PupilWavefront &w = green.pupil_wavefront;
    ASSERT_EQ(w.opd.size(), w.normalised.size());
    std::size_t rim = 0, middle = 0;
    for (std::size_t i = 0; i < w.opd.size(); ++i) {
        const double r2 = w.normalised[i].x * w.normalised[i].x + w.normalised[i].y * w.normalised[i].y;
        EXPECT_LE(r2, 1);
        if (r2 > std::pow(w.normalised[rim].x, 2) + std::pow(w.normalised[rim].y, 2))
            rim = i;
        // The exact comparison with zero works because a grid with an odd number of cells across
        // has one cell centred on the axis. That point is the chief ray, from which every OPD is
        // counted.
        if (r2 == 0)
            middle = i;
    }
    EXPECT_EQ(w.opd[middle], 0) << "the chief ray's own OPD";
    const std::vector<double> paraxial = grin::opd_about(green, {0, 0, green.first.paraxial_focus});
    EXPECT_EQ(paraxial[middle], 0);
    // Moving the reference point from the paraxial to the best focus adds a term growing with the
    // square of the height, against the sign of the aberration. The same rim ray therefore changes
    // from well ahead to behind, and testing both fixes the sign convention.
    EXPECT_GT(paraxial[rim], 100) << "the rim leads";
    EXPECT_LT(w.opd[rim], -10) << "about the best focus, the sphere's defocus puts the rim behind";
}

// ---- Rays that do not pass, and what cannot be had --------------------------------------

TEST(Pupil, GridKeepsTheCellCentresInsideTheCircle)
{
    struct Case {
        int n;
        std::size_t inside; // counted by hand
    };
    // n = 3: all nine, the corners at 0.94 A; 4 and 5: all but the four
    // corners, at 1.06 A and 1.13 A.
    constexpr Case cases[] = {{3, 9}, {4, 12}, {5, 21}, {21, 349}};
    for (const Case &c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n));
        const std::vector<grin::PupilPoint> g = grin::pupil_grid(1.5, c.n);
        EXPECT_EQ(g.size(), c.inside);
        for (const grin::PupilPoint &p : g)
            EXPECT_LE(std::hypot(p.x, p.y), 1.5);
    }
}

TEST(Pupil, ACriticalMarginalRayIsTotallyReflectedNotImaged)
{
    // Glass of 1.5 in a medium of 1.6: a ray at 15/16 of the radius meets
    // the surface exactly at the critical angle.
    const Profile glass{1.5, {0, 0, 0, 0}, {0, 0, 2}};
    // The ray meets the glass at a sine of 1.875 / 2 = 0.9375, which refraction multiplies by 1.6
    // / 1.5 to give exactly 1. The next aberration height, 10/11 of the aperture, gives 0.909 and
    // passes, so only the last row may be NaN.
    const FocusResult r = grin::analyse_focus(field_of(glass), ball(2, 2), options(1.6, 1.875));
    EXPECT_TRUE(std::isnan(r.first.na));
    EXPECT_NE(r.first.why_no_na.find("total internal reflection"), std::string::npos) << r.first.why_no_na;
    EXPECT_TRUE(std::isnan(r.lsa.back().focus));
    bool reflected = false;
    for (const auto &f : r.failures)
        reflected = reflected || f.first == "total internal reflection";
    EXPECT_TRUE(reflected);
    for (std::size_t k = 0; k + 1 < r.lsa.size(); ++k)
        EXPECT_TRUE(std::isfinite(r.lsa[k].focus)) << "below the critical height " << r.lsa[k].height;
}

TEST(Pupil, ApertureFullOfRaysThatFailIsReported)
{
    // Tilted 40 degrees at a full aperture, part of the beam meets the rim.
    const Profile glass{1.5, {0, 0, 0, 0}, {0, 0, 0}};
    const FocusResult r = grin::analyse_focus(field_of(glass), lens(1.5, 0.2, -0.2, 1.8), options(1, 1.8, 40));
    ASSERT_FALSE(r.failures.empty());
    int failed = 0;
    for (const auto &f : r.failures) {
        EXPECT_TRUE(f.first == "vignetted" || f.first == "missed" || f.first == "total internal reflection")
            << f.first;
        // Each entry pairs a reason with the number of rays it stopped. The sum has to stay below
        // the number of rays, so the tilt must be steep enough to lose some of the beam but not
        // all of it.
        failed += f.second;
    }
    EXPECT_GT(failed, 0);
    EXPECT_LT(failed, r.rays);
    int nan_opd = 0;
    for (const double v : r.pupil_wavefront.opd)
        nan_opd += std::isnan(v);
    EXPECT_GT(nan_opd, 0) << "a ray that did not reach the image has no OPD";
}

TEST(Pupil, AnyNumberOfThreadsGivesTheSameBits)
{
    FocusOptions o;
    o.field_deg = 5;
    o.threads = 1;
    const FocusResult one = grin::analyse_focus(field_with_centre(odd), ball(2, 2), o);
    // 349 = 7 * 49 + 6, so the shares cannot be equal. Exact equality also covers figures summed
    // over the beam, such as the spot and wavefront rms: rounding depends on the order of
    // addition, so that order must not follow the number of threads.
    o.threads = 7; // splits the 349-ray beam unevenly
    const FocusResult many = grin::analyse_focus(field_with_centre(odd), ball(2, 2), o);
    ASSERT_EQ(one.beam.size(), many.beam.size());
    for (std::size_t i = 0; i < one.beam.size(); ++i) {
        EXPECT_EQ(one.beam[i].exit.y, many.beam[i].exit.y) << "ray " << i;
        EXPECT_EQ(one.pupil_wavefront.opd[i], many.pupil_wavefront.opd[i]) << "ray " << i;
    }
    EXPECT_EQ(one.first.efl, many.first.efl);
    EXPECT_EQ(one.best_focus, many.best_focus);
    EXPECT_EQ(one.spot_best.rms, many.spot_best.rms);
    EXPECT_EQ(one.wavefront.rms, many.wavefront.rms);
}

TEST(Validity, OptionsThatCannotBeAreExplainedNamingTheValue)
{
    using Q = grin::Invalid::Quantity;
    const Element b = ball(2, 2);
    struct Case {
        const char *what;
        double aperture;
        int pupil;
        double wavelength, field;
        Q quantity;        // at fault; none: fine
        const char *named; // in the explanation
    };
    const double nan = std::nan("");
    // The first three rows sit at the edges of what is allowed: aperture 0 is accepted as well as
    // the full radius, 3 is the smallest pupil, and fields must stay strictly within 90 degrees
    // either way. Each later row spoils one value only, so the quantity blamed is unambiguous.
    const Case cases[] = {
        {"defaults", 0, 21, 0.5876, 0, Q::none, ""},
        {"aperture the whole ball", 2, 21, 0.5876, 0, Q::none, ""},
        {"the smallest grid, field -89", 1, 3, 0.5876, -89, Q::none, ""},
        {"a single ray", 1, 1, 0.5876, 0, Q::pupil, "pupil 1 is not between 3 and 1000: a grid of 1 x 1 holds one ray"},
        {"four rays at one height", 1, 2, 0.5876, 0, Q::pupil, "the smallest that does is 3 x 3"},
        {"negative aperture", -1, 21, 0.5876, 0, Q::aperture, "aperture -1"},
        {"aperture beyond the ball", 2.5, 21, 0.5876, 0, Q::aperture, "aperture 2.5"},
        {"aperture NaN", nan, 21, 0.5876, 0, Q::aperture, "aperture nan"},
        {"no pupil", 1, 0, 0.5876, 0, Q::pupil, "pupil 0"},
        {"absurd pupil", 1, 1001, 0.5876, 0, Q::pupil, "pupil 1001"},
        {"zero wavelength", 1, 21, 0, 0, Q::wavelength, "wavelength 0"},
        {"field of 90 degrees", 1, 21, 0.5876, 90, Q::angle, "field 90"},
        {"field of -95 degrees", 1, 21, 0.5876, -95, Q::angle, "field -95"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FocusOptions o;
        o.aperture = c.aperture;
        o.pupil = c.pupil;
        o.wavelength_um = c.wavelength;
        o.field_deg = c.field;
        const grin::Invalid why = grin::why_invalid(o, b);
        EXPECT_EQ(why.quantity, c.quantity) << why.reason;
        EXPECT_EQ(why.empty(), c.quantity == Q::none) << why.reason;
        EXPECT_NE(why.reason.find(c.named), std::string::npos) << why.reason;
    }
    FocusOptions wide;
    wide.aperture = 1.9;
    // An aperture of 1.9 would fit the ball of radius 2 used above but not this lens, so the bound
    // has to come from the element, and the message must quote the lens's own semi-diameter.
    EXPECT_NE(grin::why_invalid(wide, lens(1, 0, 0, 1.8)).reason.find("semi-diameter 1.8"), std::string::npos);
}

} // namespace
