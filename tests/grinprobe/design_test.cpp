// design_test.cpp -- the design command against answers known without it:
// the glass ball's EFL in closed form, a ball whose best profile images at
// its far surface as the Luneburg law does, the index bounds against a
// dense sampling, and focus and image replaying the printed result.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_parse.h"
#include "design.h"
#include "design_command.h"
#include "focus_command.h"
#include "index_bounds.h"
#include "module_under_test.h"
#include "usage_error.h"

namespace {

using Json = nlohmann::json;

grin::Element ball(double radius) { return {grin::Element::Kind::ball, {{0, 0, 0}, radius}, {}}; }

struct Designed {
    grin::ExitCode code;
    Json doc;
    std::string err;
};

Designed design(const grin::Profile &start, const grin::DesignSettings &s)
{
    std::ostringstream out, err;
    grin::DesignSettings settings = s;
    settings.element = grin::element_for(settings.element, start);
    const grin::ExitCode code =
        grin::run_design(testing_support::module_under_test(), start, settings, grin::Format::json, out, err);
    return {code, Json::parse(out.str()), err.str()};
}

grin::DesignSettings ball_task(double radius, double efl, std::vector<grin::DesignName> vary)
{
    grin::DesignSettings s;
    s.element = ball(radius);
    s.efl = efl;
    s.vary = std::move(vary);
    s.options.threads = 2;
    return s;
}

// A glass ball's focal length is n R / (2 (n - 1)) (its principal planes
// through the centre): for EFL F, n = 2F / (2F - R).  Only n0 moves.
TEST(Design, AGlassBallVaryingN0MeetsItsClosedForm)
{
    using N = grin::DesignName;
    for (const auto &[radius, efl] : {std::pair{2.0, 3.0}, {2.0, 2.6}, {1.5, 2.5}, {0.5, 0.4}}) {
        SCOPED_TRACE(std::to_string(radius) + " " + std::to_string(efl));
        const grin::Profile start{1.6, {0, 0, 0, 0, 1 / radius}};
        const Designed d = design(start, ball_task(radius, efl, {N::n0}));
        ASSERT_EQ(grin::ExitCode::ok, d.code) << d.err;
        const double want = 2 * efl / (2 * efl - radius);
        EXPECT_NEAR(want, d.doc["profile"]["n0"].get<double>(), 1e-11 * want);
        EXPECT_NEAR(efl, d.doc["efl"].get<double>(), 1e-12 * efl);
        // Names not varied keep their bits.
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(start.coef[i], d.doc["profile"]["coef"][i].get<double>());
    }
}

// A Luneburg lens (N = 1) brings a parallel beam to a point on its far
// surface, with EFL R.  Asked for that (the image plane on the far surface),
// the even quartic design must do at least as well as fit's Luneburg block
// (the law's least-squares polynomial), and far better than the start.
TEST(Design, ABallImagingOnItsFarSurfaceDoesAsWellAsTheLuneburgLaw)
{
    using N = grin::DesignName;
    const double radius = 2;
    grin::DesignSettings s = ball_task(radius, radius, {N::n0, N::a2, N::a4});
    s.image_at = 2 * radius; // the ball about (0, 0, R)
    // fit --law luneburg --radius 2 --fix a1=0,a3=0, its n0 put to EFL R.
    const grin::Profile law{1.4137684872818153, {0, -0.08620505092670988, 0, -0.0041969549944097535, 0.5}};
    grin::DesignSettings law_only = s;
    law_only.vary = {N::n0};
    const Designed at_law = design(law, law_only);
    ASSERT_EQ(grin::ExitCode::ok, at_law.code) << at_law.err;
    const Designed d = design({1.5, {0, 0, 0, 0, 0.5}}, s);
    ASSERT_EQ(grin::ExitCode::ok, d.code) << d.err;
    EXPECT_NEAR(radius, d.doc["efl"].get<double>(), 1e-12);
    EXPECT_LE(d.doc["merit"]["value"].get<double>(), at_law.doc["merit"]["value"].get<double>());
    EXPECT_LT(d.doc["merit"]["value"].get<double>(), 0.05);
    EXPECT_GT(d.doc["merit"]["start"].get<double>(), 1);
    EXPECT_TRUE(d.doc["converged"].get<bool>());
}

// The same bits on 1 and 3 threads.
TEST(Design, TheThreadCountChangesNoBit)
{
    using N = grin::DesignName;
    grin::DesignSettings s = ball_task(2, 2.6, {N::n0, N::a2, N::a4});
    s.options.aperture = 1.4;
    s.options.pupil = 7;
    s.options.threads = 1;
    const Designed one = design(grin::sample_profile, s);
    s.options.threads = 3;
    const Designed three = design(grin::sample_profile, s);
    ASSERT_EQ(grin::ExitCode::ok, three.code) << three.err;
    EXPECT_GT(three.doc["evaluations"].get<int>(), 20);
    EXPECT_EQ(one.doc.dump(), three.doc.dump());
}

// Two names, an index range that binds: inside it, the EFL met, the merit
// below the homogeneous ball's; and focus, given the printed block, prints
// exactly the printed figures.
TEST(Design, AGradedBallStaysInItsRangeAndReplaysInFocus)
{
    using N = grin::DesignName;
    grin::DesignSettings s = ball_task(2, 2.6, {N::n0, N::a2});
    s.options.aperture = 1.4;
    s.options.pupil = 7;
    s.limits = {true, 1.45, 1.8, false, -1};
    const Designed three = design(grin::sample_profile, s);
    ASSERT_EQ(grin::ExitCode::ok, three.code) << three.err;

    const Json &d = three.doc;
    EXPECT_GE(d["index"]["min"].get<double>(), 1.45);
    EXPECT_LE(d["index"]["max"].get<double>(), 1.8);
    EXPECT_NEAR(2.6, d["efl"].get<double>(), 1e-9 * 2.6);
    EXPECT_NE(std::string::npos, d["constraints"].dump().find("index min 1.45")) << d["constraints"];

    grin::Profile result{d["profile"]["n0"].get<double>(), {}};
    for (std::size_t i = 0; i < 5; ++i)
        result.coef[i] = d["profile"]["coef"][i].get<double>();
    grin::FocusSettings f;
    f.element = grin::element_for(ball(2), result);
    f.options = s.options;
    std::ostringstream out, err;
    ASSERT_EQ(grin::ExitCode::ok, grin::run_focus(testing_support::module_under_test(), result, f,
                                                  grin::Format::json, out, err))
        << err.str();
    const Json focus = Json::parse(out.str());
    // The glass ball of that EFL, n = 2F / (2F - R), one of the starts.
    const grin::Profile glass{5.2 / 3.2, {0, 0, 0, 0, 0.5}};
    std::ostringstream glass_out;
    f.element = grin::element_for(ball(2), glass);
    grin::run_focus(testing_support::module_under_test(), glass, f, grin::Format::json, glass_out, err);
    EXPECT_LT(d["merit"]["value"].get<double>(), 0.8 * Json::parse(glass_out.str())["wavefront"]["rms"].get<double>());
    EXPECT_EQ(focus["efl"].get<double>(), d["efl"].get<double>());
    EXPECT_EQ(focus["best_focus"].get<double>(), d["best_focus"].get<double>());
    EXPECT_EQ(focus["wavefront"]["rms"].get<double>(), d["rms_wavefront"].get<double>());
    EXPECT_EQ(focus["wavefront"]["rms"].get<double>(), d["merit"]["value"].get<double>());
    // The replay line names that block and that beam.
    EXPECT_NE(std::string::npos, d["replay"]["focus"].get<std::string>().find(
                                     "--ball 2 --n0 " + grin::format_double(result.n0) + " --coef " +
                                     grin::coef_text(result.coef) + " --aperture 1.4 --pupil 7"));
}

// An EFL only an index outside the range gives: the glass ball at the
// range's end (EFL = n R / (2 (n - 1)) there, the nearest within it), the
// blocking limit named, exit 1.
TEST(Design, AnEflOutsideTheRangePrintsTheNearestWithinIt)
{
    struct Case {
        double efl;          // wanted: n = 2F / (2F - R) lies outside 1.45..1.8
        double n;            // the range's end nearest that n
        const char *blocked; // as the error names it
    };
    constexpr Case cases[] = {
        {2.2, 1.8, "blocked by index max 1.8 (n = 1.83333"},  // n = 4.4 / 2.4
        {3.5, 1.45, "blocked by index min 1.45 (n = 1.39999"}, // n = 7 / 5
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.efl);
        grin::DesignSettings s = ball_task(2, c.efl, {grin::DesignName::n0});
        s.limits = {true, 1.45, 1.8, false, -1};
        const Designed d = design({1.5, {0, 0, 0, 0, 0.5}}, s);
        EXPECT_EQ(grin::ExitCode::failure, d.code);
        EXPECT_NE(std::string::npos, d.err.find(c.blocked)) << d.err;
        EXPECT_NE(std::string::npos, d.err.find("the best within them is printed")) << d.err;
        // Inside the range by the search's aim (1e-10), at its end.
        const double n0 = d.doc["profile"]["n0"].get<double>();
        EXPECT_LE(1.45, n0);
        EXPECT_GE(1.8, n0);
        EXPECT_NEAR(c.n, n0, 2e-10);
        EXPECT_NEAR(c.n * 2 / (2 * (c.n - 1)), d.doc["efl"].get<double>(), 1e-9);
        EXPECT_TRUE(d.doc["broken"].empty());
        EXPECT_FALSE(d.doc["converged"].get<bool>());
    }
}

// A search out of time prints the best so far (here the start, its EFL
// met: the first evaluation ends after the microsecond given), not
// converged, and fails.
TEST(Design, ARunOutOfTimePrintsTheBestSoFar)
{
    using N = grin::DesignName;
    grin::DesignSettings s = ball_task(2, 2.6, {N::n0, N::a2, N::a3, N::a4});
    s.seconds = 1e-6;
    const Designed d = design(grin::sample_profile, s);
    EXPECT_EQ(grin::ExitCode::failure, d.code);
    EXPECT_NE(std::string::npos, d.err.find("stopped by --timeout ")) << d.err;
    EXPECT_FALSE(d.doc["converged"].get<bool>());
    EXPECT_NEAR(2.6, d.doc["efl"].get<double>(), 1e-12);
    // The search's sum at the start and focus's own figure there, to rounding.
    const double start = d.doc["merit"]["start"].get<double>();
    EXPECT_NEAR(start, d.doc["merit"]["value"].get<double>(), 1e-12 * start);
}

// A search that ends without converging (out of iterations on a coarse
// pupil) is never a success: "converged" and the exit status agree.
TEST(Design, ASearchThatDidNotConvergeFails)
{
    using N = grin::DesignName;
    grin::DesignSettings s = ball_task(2, 2.6, {N::n0, N::a2, N::a4});
    s.options.aperture = 1.4;
    s.options.pupil = 7;
    s.limits = {true, 1.45, 1.8, false, -1};
    const Designed d = design(grin::sample_profile, s);
    const bool converged = d.doc["converged"].get<bool>();
    EXPECT_EQ(converged, d.code == grin::ExitCode::ok) << d.err;
    if (!converged)
        EXPECT_NE(std::string::npos, d.err.find("before it converged")) << d.err;
}

// The exact extremes of n and n' over [r0, r1] against 200001 samples: never
// inside the sampled range, and within what the sampling can miss.
TEST(IndexBounds, TheExtremesAreExactOverTheInterval)
{
    const std::vector<grin::Profile> profiles = {
        {1.6, {0, -0.025, 0, 0, 0.5}},          // falling, extreme at the ends
        {1.5, {0, 0.3, -0.4, 0.1, 0.5}},        // n' with two interior roots
        {1.5, {0.05, -0.2, 0.01, 0.02, 0.5}},   // a1: a slope at the centre
        {1.7, {0, 0, 0, 0, 0.5}},               // flat
    };
    for (const grin::RadialExtent extent : {grin::RadialExtent{0, 2}, grin::RadialExtent{0.3, 3.1}}) {
        for (const grin::Profile &p : profiles) {
            const grin::Extremes n = grin::index_extremes(p, extent), s = grin::slope_extremes(p, extent);
            double lo = HUGE_VAL, hi = -HUGE_VAL, slo = HUGE_VAL, shi = -HUGE_VAL;
            constexpr int count = 200000;
            for (int i = 0; i <= count; ++i) {
                const double r = extent.r_min + (extent.r_max - extent.r_min) * i / count;
                lo = std::min(lo, grin::profile_index(p, r));
                hi = std::max(hi, grin::profile_index(p, r));
                slo = std::min(slo, grin::profile_slope(p, r));
                shi = std::max(shi, grin::profile_slope(p, r));
            }
            EXPECT_LE(n.low, lo);
            EXPECT_GE(n.high, hi);
            EXPECT_NEAR(lo, n.low, 1e-9);
            EXPECT_NEAR(hi, n.high, 1e-9);
            EXPECT_LE(s.low, slo);
            EXPECT_GE(s.high, shi);
            EXPECT_NEAR(slo, s.low, 1e-9);
            EXPECT_NEAR(shi, s.high, 1e-9);
            EXPECT_EQ(grin::profile_index(p, n.r_high), n.high);
        }
    }
}

// A lens about a centre beyond its back vertex reaches from that vertex's
// distance to its rim's; a ball about its centre from 0 to R.
TEST(IndexBounds, TheExtentIsTheElementsNearestAndFarthestDistance)
{
    const grin::Profile p{1.6, {0, -0.025, 0, 0, 0.25}}; // centre at z = 4
    const grin::Element plate{grin::Element::Kind::lens, {}, {1, 0, 0, 2}}; // z in [0, 1], r <= 2
    const grin::RadialExtent e = grin::radial_extent(plate, p);
    EXPECT_NEAR(3, e.r_min, 1e-12);
    EXPECT_NEAR(std::hypot(4.0, 2.0), e.r_max, 1e-12);
    const grin::RadialExtent b = grin::radial_extent(grin::element_for(ball(1.5), p), p);
    EXPECT_EQ(0, b.r_min);
    EXPECT_EQ(1.5, b.r_max);
}

// Each refusal names the option and the fix.
TEST(DesignCommandLine, RefusesWhatCannotBeSearchedNamingTheFix)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--vary", "n0,a2,n0"}, "design --vary: n0 is named twice; give each name once"},
        {{"--vary", "n0,b2"}, "design --vary: expected names among n0,a1,a2,a3,a4,k,c1,c2,t, found 'b2'"},
        {{"--vary", "n0", "--index-range", "1.8,1.45"}, "design --index-range: expected MIN below MAX"},
        {{"--vary", "n0", "--index-range", "1.5,1.5"}, "design --index-range: expected MIN below MAX"},
        {{"--vary", "c1"}, "design --vary: c1 is a lens's; a ball has only its radius"},
        {{"--vary", "k"}, "design --vary: k moves a ball"},
        {{"--vary", "n0", "--monotone", "yes"}, "design --monotone: expected falling or rising"},
        {{"--vary", "n0", "--image-at", "3"}, "design --image-at: the plane z = 3 cuts the element (z 0 to 4)"},
    };
    for (const auto &[extra, message] : cases) {
        std::vector<std::string> args = {"design", "p.so", "--ball", "2", "--efl", "2.6"};
        args.insert(args.end(), extra.begin(), extra.end());
        SCOPED_TRACE(extra.back());
        try {
            grin::parse_command_line(args);
            ADD_FAILURE() << "accepted";
        } catch (const grin::UsageError &e) {
            EXPECT_EQ(0u, std::string(e.what()).find(message)) << e.what();
        }
    }
    try {
        grin::parse_command_line({"design", "p.so", "--ball", "2", "--vary", "n0"});
        ADD_FAILURE() << "accepted without --efl";
    } catch (const grin::UsageError &e) {
        EXPECT_EQ(0u, std::string(e.what()).find("design --efl: needs the focal length")) << e.what();
    }
}

} // namespace
