// Colour: the Abbe model term by term, the axial colour and secondary
// spectrum from given foci, focus at several wavelengths through the command
// line and the real module against a glass ball's closed form, and the
// lines refused.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_parse.h"
#include "colour.h"
#include "dispersion.h"
#include "focus_command.h"
#include "module_under_test.h"
#include "refusal_support.h"
#include "usage_error.h"

namespace {

using Real = long double;

// The Abbe curve as the issue writes it, in long double.
Real abbe_term(Real at_d, Real delta, Real v, Real um)
{
    const Real d = 0.5876L, f = 0.4861L, c = 0.6563L;
    return at_d + (at_d - delta) / v * (1 / (um * um) - 1 / (d * d)) / (1 / (f * f) - 1 / (c * c));
}

TEST(Dispersion, EachTermFollowsItsAbbeNumber)
{
    const grin::Profile d{1.62, {0.003, -0.025, 1e-4, -2e-6, 0.5}};
    grin::AbbeNumbers abbe;
    abbe.v = {58, -30, 25, std::numeric_limits<double>::infinity(), 12};
    for (double um : {0.4861, 0.5876, 0.6563, 0.405, 1.55}) {
        const grin::Profile p = grin::profile_at_wavelength(d, abbe, um);
        EXPECT_NEAR(p.n0, double(abbe_term(d.n0, 1, abbe.v[0], um)), 1e-15) << um;
        for (int i = 1; i < 5; ++i) {
            const Real want = std::isinf(abbe.v[i]) ? d.coef[i - 1] : abbe_term(d.coef[i - 1], 0, abbe.v[i], um);
            EXPECT_NEAR(p.coef[i - 1], double(want), 1e-15 * std::fabs(d.coef[i - 1])) << um << " a" << i;
        }
        EXPECT_EQ(p.coef[4], d.coef[4]) << "k does not disperse";
    }
    // The definition: (n_d - 1) / (n_F - n_C) = V0 and a_d / (a_F - a_C) = Vi.
    const grin::Profile pf = grin::profile_at_wavelength(d, abbe, grin::f_line_um);
    const grin::Profile pc = grin::profile_at_wavelength(d, abbe, grin::c_line_um);
    EXPECT_NEAR((d.n0 - 1) / (pf.n0 - pc.n0), 58, 1e-10);
    EXPECT_NEAR(d.coef[1] / (pf.coef[1] - pc.coef[1]), 25, 1e-10);
    // The d line's block is the block given, bit for bit.
    const grin::Profile pd = grin::profile_at_wavelength(d, abbe, grin::d_line_um);
    EXPECT_EQ(pd.n0, d.n0);
    EXPECT_EQ(pd.coef, d.coef);
}

TEST(AxialColour, LongestLessShortestAndTheChordThroughThem)
{
    // Listed out of order: 0.6 (z 10.3), 0.4 (z 10.0), 0.5 (z 10.2).
    const grin::AxialColour c = grin::axial_colour({{0.6, 0.4, 0.5}, {10.3, 10.0, 10.2}});
    EXPECT_NEAR(c.colour, 0.3, 1e-14);
    EXPECT_NEAR(c.spread, 0.3, 1e-14);
    EXPECT_NEAR(c.secondary_spectrum, 10.2 - 10.15, 1e-14);
    // An achromat: the extremes share a focus; the inner one is the spectrum.
    const grin::AxialColour a = grin::axial_colour({{0.4861, 0.5876, 0.6563}, {5.0, 4.998, 5.0}});
    EXPECT_EQ(a.colour, 0);
    EXPECT_NEAR(a.spread, 0.002, 1e-14);
    EXPECT_NEAR(a.secondary_spectrum, -0.002, 1e-14);
    // Two wavelengths: no secondary spectrum, and why.
    const grin::AxialColour two = grin::axial_colour({{0.5, 0.6}, {1, 2}});
    EXPECT_EQ(two.colour, 1);
    EXPECT_TRUE(std::isnan(two.secondary_spectrum));
    EXPECT_FALSE(two.why_none.empty());
    EXPECT_TRUE(std::isnan(grin::axial_colour({{0.5, 0.6}, {1, NAN}}).colour));
}

// ---- focus at several wavelengths, from the command line ------------------------

struct Outcome {
    grin::ExitCode code;
    nlohmann::json doc;
    std::string err;
};

Outcome focus_json(std::vector<std::string> args)
{
    args.insert(args.begin(), {"focus", "plugin.so", "--format", "json"});
    const grin::Invocation inv = grin::parse_command_line(args);
    std::ostringstream out, err;
    const grin::ExitCode code =
        grin::run_focus(testing_support::module_under_test(), inv.profile, inv.focus, inv.format, out, err);
    return {code, nlohmann::json::parse(out.str()), err.str()};
}

// A homogeneous ball of index n and radius R in air: efl = n R / (2 (n - 1)),
// the principal planes through its centre.
Real ball_efl(Real n, Real radius) { return n * radius / (2 * (n - 1)); }

TEST(FocusColour, GlassBallEflAtEachWavelengthOfTheAbbeModel)
{
    const Real nd = 1.5168L, v0 = 64.17L, radius = 2, centre = 2;
    const std::vector<Real> um = {0.4861L, 0.5876L, 0.6563L, 0.45L};
    const Outcome r = focus_json({"--n0", "1.5168", "--coef", "0,0,0,0,0.5", "--aperture", "0.2", "--abbe",
                                  "64.17", "--wavelengths", "0.4861,0.5876,0.6563,0.45", "--weights", "1,2,1,0.5"});
    ASSERT_EQ(r.code, grin::ExitCode::ok) << r.err;
    EXPECT_EQ(r.err, "");
    const nlohmann::json &list = r.doc.at("wavelengths");
    ASSERT_EQ(list.size(), um.size());
    std::vector<Real> focus;
    for (std::size_t i = 0; i < um.size(); ++i) {
        const Real n = abbe_term(nd, 1, v0, um[i]);
        const Real efl = ball_efl(n, radius);
        const nlohmann::json &w = list[i];
        EXPECT_EQ(w.at("wavelength").get<double>(), double(um[i]));
        EXPECT_NEAR(w.at("n0").get<double>(), double(n), 1e-15);
        EXPECT_NEAR(w.at("efl").get<double>(), double(efl), 1e-9 * double(efl)) << double(um[i]);
        EXPECT_NEAR(w.at("bfl").get<double>(), double(efl - radius), 1e-9 * double(efl));
        EXPECT_NEAR(w.at("paraxial_focus").get<double>(), double(centre + efl), 1e-9 * double(efl));
        focus.push_back(centre + efl);
    }
    EXPECT_EQ(list[1].at("weight").get<double>(), 2);
    // Shortest 0.45, longest 0.6563; the inner ones' departure from the chord.
    EXPECT_NEAR(r.doc.at("axial_colour").at("paraxial").get<double>(), double(focus[2] - focus[3]), 1e-8);
    Real largest = 0;
    for (std::size_t i : {0, 1}) {
        const Real chord = focus[3] + (focus[2] - focus[3]) * (um[i] - um[3]) / (um[2] - um[3]);
        if (std::fabs(focus[i] - chord) > std::fabs(largest))
            largest = focus[i] - chord;
    }
    EXPECT_NEAR(r.doc.at("secondary_spectrum").get<double>(), double(largest), 1e-8);
    // The figures of old are the middle wavelength's (0.4861 of 0.45 .. 0.6563).
    EXPECT_EQ(r.doc.at("primary_wavelength").get<double>(), 0.4861);
    EXPECT_EQ(r.doc.at("beam").at("wavelength").get<double>(), 0.4861);
    EXPECT_EQ(r.doc.at("efl"), list[0].at("efl"));
}

TEST(FocusColour, BlocksAsGivenAtEachWavelength)
{
    const Outcome r = focus_json({"--aperture", "0.2", "--profile-at", "0.6:1.49,0,0,0,0,0.5", "--profile-at",
                                  "0.5:1.51,0,0,0,0,0.5"});
    ASSERT_EQ(r.code, grin::ExitCode::ok) << r.err;
    const nlohmann::json &list = r.doc.at("wavelengths");
    ASSERT_EQ(list.size(), 2u);
    const Real n[] = {1.49L, 1.51L};
    for (int i = 0; i < 2; ++i) {
        const Real efl = ball_efl(n[i], 2);
        EXPECT_NEAR(list[i].at("efl").get<double>(), double(efl), 1e-9 * double(efl)) << i;
    }
    // The shorter of the two middle ones gives the figures of old, its block the profile.
    EXPECT_EQ(r.doc.at("profile").at("n0").get<double>(), 1.51);
    EXPECT_NEAR(r.doc.at("axial_colour").at("paraxial").get<double>(), double(ball_efl(1.49L, 2) - ball_efl(1.51L, 2)),
                1e-8);
    EXPECT_TRUE(r.doc.at("secondary_spectrum").is_null());
    EXPECT_TRUE(r.doc.contains("secondary_spectrum_reason"));
}

TEST(FocusColour, WavelengthOutsideTheLikelyRangeIsWarnedOf)
{
    const Outcome r = focus_json({"--aperture", "0.2", "--wavelength", "500"});
    EXPECT_EQ(r.code, grin::ExitCode::ok);
    EXPECT_NE(r.err.find("grinprobe: warning: focus: a wavelength of 500 um"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("500 nm would be 0.5"), std::string::npos) << r.err;
    EXPECT_FALSE(r.doc.contains("wavelengths")) << "one wavelength: the document of old";
    EXPECT_EQ(focus_json({"--aperture", "0.2", "--wavelengths", "0.2,20"}).err, "");
}

TEST(FocusColour, RefusesWhatCannotBeMeant)
{
    const std::string block = "0.5:1.6,0,-0.025,0,0,0.5";
    const std::vector<testing_support::Refusal> cases = {
        {{"--wavelengths", "0.5,0.6,0.5"}, "--wavelengths: 0.5 given twice"},
        {{"--profile-at", block, "--profile-at", block}, "--profile-at: 0.5 given twice"},
        {{"--wavelengths", "0.6", "--profile-at", block}, "--profile-at: 0.5 is not one of --wavelengths"},
        {{"--wavelengths", "0.5,0.6", "--profile-at", block}, "--wavelengths: 0.6 has no --profile-at block"},
        {{"--abbe", "60", "--profile-at", block}, "--abbe, --profile-at: a dispersion model or the blocks"},
        {{"--abbe", "60,0"}, "item 2: V = 0 has no meaning"},
        {{"--abbe", "1,2,3,4,5,6"}, "at most five Abbe numbers"},
        {{"--wavelength", "0.5", "--abbe", "60"}, "--wavelength, --abbe: one wavelength or a list"},
        {{"--weights", "1"}, "--weights: weighs the wavelengths of --wavelengths"},
        {{"--wavelengths", "0.5,0.6", "--weights", "1,2,3"}, "3 weights for 2 wavelengths"},
        {{"--wavelengths", "0.5,0.6", "--weights", "0,0"}, "every weight is 0"},
        {{"--wavelengths", "0.5,-0.6"}, "item 2: expected a number greater than 0"},
        {{"--n0", "1.5", "--profile-at", block}, "--n0, --profile-at"},
        {{"--profile-at", block, "--profile-at", "0.6:1.6,0,-0.025,0,0,0.4"}, "k is 0.5 at 0.5 and 0.4 at 0.6"},
    };
    testing_support::expect_refused("focus", cases);
    testing_support::expect_refused("image", {{{"--wavelengths", "0.5,0.5"}, "image --wavelengths: 0.5 given twice"},
                                              {{"--abbe", "60", "--profile-at", block}, "image --abbe, --profile-at"}});
}

} // namespace

// ---- image at several wavelengths ------------------------------------------------

namespace {

nlohmann::json image_json(std::vector<std::string> args)
{
    args.insert(args.begin(), {"image", "plugin.so", "--format", "json"});
    const grin::Invocation inv = grin::parse_command_line(args);
    std::ostringstream out, err;
    const grin::ExitCode code =
        grin::run_image(testing_support::module_under_test(), inv.profile, inv.image, inv.format, out, err);
    EXPECT_EQ(code, grin::ExitCode::ok) << err.str();
    return nlohmann::json::parse(out.str());
}

// (2/pi) (phi - cos phi sin phi), cos phi = s, in long double.
Real perfect_mtf(Real s)
{
    if (s >= 1)
        return 0;
    return 2 / 3.14159265358979323846264338327950288L * (std::acos(s) - s * std::sqrt(1 - s * s));
}

TEST(ImageColour, PolychromaticMtfOfANearPerfectBallIsTheWeightedSumOfItsLimits)
{
    // A narrow beam through the sample ball (4e-4 waves RMS), the material
    // without dispersion: every wavelength focuses alike, each with its own
    // cutoff 2 NA' / lambda (NA' the pupil's, in sines at the reference
    // sphere, the same for all).
    const std::vector<Real> um = {0.45L, 0.55L, 0.7L}, w = {1, 2, 1.5L};
    const nlohmann::json doc = image_json({"--aperture", "0.15", "--wavelengths", "0.45,0.55,0.7", "--weights", "1,2,1.5"});
    const Real na = doc.at("pupil_na").get<double>();
    const nlohmann::json &poly = doc.at("polychromatic");
    ASSERT_GT(poly.at("mtf").size(), 10u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(doc.at("wavelengths")[i].at("cutoff").get<double>(), double(2 * na / um[i] * 1000), 1e-9);
    Real worst = 0;
    for (const nlohmann::json &row : poly.at("mtf")) {
        const Real nu = row.at("frequency").get<double>();
        Real want = 0;
        for (std::size_t i = 0; i < 3; ++i)
            want += w[i] * perfect_mtf(nu / (2 * na / um[i] * 1000));
        want /= w[0] + w[1] + w[2];
        // The perfect pupils' own limits: the Debye amplitude lifts each
        // above the uniform disc's closed form by 1.2e-4 at this NA.
        EXPECT_NEAR(row.at("diffraction_limit").get<double>(), double(want), 5e-4) << double(nu);
        for (const char *direction : {"tangential", "sagittal"}) {
            worst = std::max(worst, std::fabs(Real(row.at(direction).get<double>()) - want));
            EXPECT_NEAR(row.at(direction).get<double>(), row.at("diffraction_limit").get<double>(), 5e-5);
        }
    }
    // As far off as one wavelength's own MTF is from the closed form
    // (1.2e-4 here, the Debye amplitude), no further: 1.2e-4 measured.
    EXPECT_LT(worst, 5e-4) << double(worst);
    EXPECT_GT(poly.at("strehl").get<double>(), 0.97);
    EXPECT_LT(poly.at("strehl").get<double>(), 1.0);
    // The encircled energy against the weighted sum of Airy patterns' own,
    // 1 - J0(v)^2 - J1(v)^2 at v = 2 pi NA r / lambda.
    Real worst_energy = 0;
    for (const nlohmann::json &row : poly.at("encircled_energy")) {
        const Real r = row.at("radius").get<double>();
        Real want = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            const double v = double(2 * 3.14159265358979323846264338327950288L * na * r / um[i]);
            want += w[i] * (1 - std::pow(std::cyl_bessel_j(0.0, v), 2) - std::pow(std::cyl_bessel_j(1.0, v), 2));
        }
        want /= w[0] + w[1] + w[2];
        worst_energy = std::max(worst_energy, std::fabs(Real(row.at("fraction").get<double>()) - want));
    }
    Real worst_mono = 0;
    for (const nlohmann::json &row : doc.at("encircled_energy")) {
        const double v = double(2 * 3.14159265358979323846264338327950288L * na * row.at("radius").get<double>() / um[1]);
        const Real want = 1 - std::pow(std::cyl_bessel_j(0.0, v), 2) - std::pow(std::cyl_bessel_j(1.0, v), 2);
        worst_mono = std::max(worst_mono, std::fabs(Real(row.at("fraction").get<double>()) - want));
    }
    // As far off as one wavelength's own encircled energy is (1.6e-4 here;
    // 2.0e-4 measured).
    EXPECT_LT(worst_energy, 5e-4) << "one wavelength's own: " << double(worst_mono);
}

TEST(ImageColour, EachWavelengthOnTheGridItsWavefrontNeeds)
{
    // At aperture 0.86 the primary's grid (21 x 21) is too coarse for the
    // F line's steeper wavefront: without --pupil that wavelength is traced
    // again on a finer grid; with --pupil 21 it is refused as one
    // wavelength's coarse grid is (exit 2).
    const std::vector<std::string> line = {"image", "plugin.so", "--ball", "2", "--aperture", "0.86", "--abbe", "50"};
    for (const bool given : {false, true}) {
        std::vector<std::string> args = line;
        if (given)
            args.insert(args.end(), {"--pupil", "21"});
        const grin::Invocation inv = grin::parse_command_line(args);
        std::ostringstream out, err;
        const grin::ExitCode code =
            grin::run_image(testing_support::module_under_test(), inv.profile, inv.image, grin::Format::json, out, err);
        if (given) {
            EXPECT_EQ(code, grin::ExitCode::usage);
            EXPECT_NE(err.str().find("at 0.4861 um"), std::string::npos) << err.str();
            continue;
        }
        ASSERT_EQ(code, grin::ExitCode::ok) << err.str();
        const nlohmann::json doc = nlohmann::json::parse(out.str());
        const double strehl = doc.at("wavelengths")[0].at("strehl").get<double>();
        EXPECT_GT(strehl, 0.0);
        EXPECT_LT(strehl, 1.0);
    }
}

TEST(ImageColour, TheTextsPolychromaticMtfIsAtTenthsOfTheHighestCutoff)
{
    // The text's rows at k / 10 of the shortest wavelength's cutoff, each
    // linear between the two JSON rows about it, 0 at the cutoff.
    const std::vector<std::string> base = {"image", "plugin.so", "--aperture", "0.3", "--abbe", "50"};
    const nlohmann::json doc = image_json({"--aperture", "0.3", "--abbe", "50"});
    const double cutoff = doc.at("wavelengths")[0].at("cutoff").get<double>(); // F, the shortest
    const nlohmann::json &rows = doc.at("polychromatic").at("mtf");
    const grin::Invocation inv = grin::parse_command_line(base);
    std::ostringstream out, err;
    ASSERT_EQ(grin::run_image(testing_support::module_under_test(), inv.profile, inv.image, grin::Format::text, out, err),
              grin::ExitCode::ok);
    std::istringstream text(out.str().substr(out.str().find("polychromatic MTF at tenths")));
    std::string line;
    std::getline(text, line);
    std::getline(text, line); // the header
    for (int k = 0; k <= 10; ++k) {
        ASSERT_TRUE(std::getline(text, line));
        double nu = 0, tangential = 0;
        std::istringstream(line) >> nu >> tangential;
        const double want_nu = cutoff * k / 10;
        EXPECT_NEAR(nu, want_nu, 1e-4 * cutoff) << line;
        double want = 0;
        for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
            const double a = rows[i].at("frequency").get<double>(), b = rows[i + 1].at("frequency").get<double>();
            if (a <= want_nu && want_nu <= b)
                want = rows[i].at("tangential").get<double>() + (want_nu - a) / (b - a) *
                           (rows[i + 1].at("tangential").get<double>() - rows[i].at("tangential").get<double>());
        }
        if (k == 0)
            want = 1;
        if (want_nu > rows.back().at("frequency").get<double>()) {
            const double a = rows.back().at("frequency").get<double>();
            want = rows.back().at("tangential").get<double>() * (cutoff - want_nu) / (cutoff - a);
        }
        EXPECT_NEAR(tangential, want, 5e-4 * std::max(want, 1e-3)) << line; // 4 digits printed
    }
}

TEST(ImageColour, AWavelengthOfWeightZeroLeavesTheOtherAsItIs)
{
    const nlohmann::json doc = image_json({"--aperture", "0.6", "--wavelengths", "0.5,0.6", "--weights", "1,0"});
    // The primary (0.5) alone: its own MTF and Strehl ratio, by another road.
    const nlohmann::json &poly = doc.at("polychromatic");
    const nlohmann::json &mono = doc.at("mtf");
    ASSERT_EQ(doc.at("primary_wavelength").get<double>(), 0.5);
    for (std::size_t k = 0; k < mono.size() && k < poly.at("mtf").size(); ++k) {
        EXPECT_NEAR(poly.at("mtf")[k].at("frequency").get<double>(), mono[k].at("frequency").get<double>(), 1e-9);
        // The sum's frequencies are the primary's own: its OTF as it is.
        EXPECT_NEAR(poly.at("mtf")[k].at("tangential").get<double>(), mono[k].at("tangential").get<double>(), 1e-12);
    }
    EXPECT_NEAR(poly.at("radius_50").get<double>(), doc.at("radius_50").get<double>(), 1e-12);
    EXPECT_NEAR(poly.at("radius_80").get<double>(), doc.at("radius_80").get<double>(), 1e-12);
    // The polychromatic Strehl ratio is the density at the centre, the
    // monochromatic one the climbed peak: on the axis the same point
    // (1.4e-5 apart measured, the peak's fit).
    EXPECT_NEAR(poly.at("strehl").get<double>(), doc.at("strehl").get<double>(), 1e-4);
}

} // namespace
