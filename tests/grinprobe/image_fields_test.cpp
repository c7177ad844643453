// image over several fields in one image plane, through the command line
// and the real module, against references worked out here for a concentric
// glass ball with its stop at the centre: each field is the on-axis beam
// turned about the centre, so about its own image point on the focal
// sphere every field has the same wavefront, and in a plane across the
// axis the off-axis field is defocused by the distance along its chief ray
// from the plane to the sphere.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_parse.h"
#include "image_command.h"
#include "module_under_test.h"
#include "refusal_support.h"

namespace {

using Real = long double;
constexpr Real pi = 3.14159265358979323846264338327950288L;
constexpr Real n = 1.5L, R = 2, zc = 2, lambda_mm = 0.5876e-3L;
const Real f = n * R / (2 * (n - 1)); // 3, from the centre

nlohmann::json image(const std::string &aperture, std::vector<std::string> args)
{
    args.insert(args.begin(), {"image", "plugin.so", "--n0", "1.5", "--coef", "0,0,0,0,0.5", "--aperture", aperture,
                               "--format", "json"});
    const grin::Invocation inv = grin::parse_command_line(args);
    std::ostringstream out, err;
    EXPECT_EQ(grin::run_image(testing_support::module_under_test(), inv.profile, inv.image, inv.format, out, err),
              grin::ExitCode::ok)
        << err.str();
    return nlohmann::json::parse(out.str());
}

double rms_of(const nlohmann::json &field) { return field.at("wavefront").at("rms").get<double>(); }

// The defocus between the spheres through the exit pupil's centre (the
// ball's centre) about Q, d from it, and about P, delta further along the
// chief ray: a ray meeting Q at the angle a to the chief ray crosses the
// sphere about P at t = sqrt((d + delta)^2 - delta^2 sin^2 a) - delta cos a
// before Q, so W = (t - d) / lambda.  The ray at entrance height h leaves
// the ball at a = 2 (asin(h / R) - asin(h / (n R))).  Over the uniform
// pupil (midpoint rule in rho^2): its RMS with piston off, and its Noll Z4
// term <W sqrt(3) (2 rho^2 - 1)>.
struct Defocus {
    Real rms, z4;
};
Defocus defocus(Real d, Real delta, Real A)
{
    const int m = 20000;
    Real s1 = 0, s2 = 0, z4 = 0;
    for (int k = 0; k < m; ++k) {
        const Real u = (k + 0.5L) / m, h = A * std::sqrt(u);
        const Real a = 2 * (std::asin(h / R) - std::asin(h / (n * R)));
        const Real t = std::sqrt((d + delta) * (d + delta) - delta * delta * std::sin(a) * std::sin(a)) -
                       delta * std::cos(a);
        const Real w = (t - d) / lambda_mm;
        s1 += w / m;
        s2 += w * w / m;
        z4 += w * std::sqrt(3.0L) * (2 * u - 1) / m;
    }
    return {std::sqrt(s2 - s1 * s1), z4};
}

double noll(const nlohmann::json &field, int j)
{
    for (const nlohmann::json &t : field.at("zernike"))
        if (t.at("j").get<int>() == j)
            return t.at("waves").get<double>();
    return NAN;
}

// 2/pi (acos s - s sqrt(1 - s^2)): the MTF of a perfect circular pupil.
Real perfect_mtf(Real s) { return s >= 1 ? 0 : 2 / pi * (std::acos(s) - s * std::sqrt(1 - s * s)); }

TEST(ImageFields, OffAxisFieldInTheOnAxisFocalPlaneIsItsDefocus)
{
    const Real a = 12 * pi / 180, A = 0.15L;
    const nlohmann::json on = image("0.15", {});
    const double z = on.at("best_focus").get<double>();
    const nlohmann::json doc = image("0.15", {"--field", "0,12", "--image-at", std::to_string(z)});
    ASSERT_EQ(doc.at("fields").size(), 2u);
    EXPECT_EQ(doc.at("image_plane").get<double>(), std::stod(std::to_string(z)));
    // The on-axis field about its centroid in its own best-focus plane.
    const double w0 = rms_of(doc.at("fields")[0]);
    EXPECT_NEAR(w0, on.at("zernike_wavefront").at("rms").get<double>(), 1e-3 * w0 + 1e-6);
    // The plane meets the 12 degree chief ray d / cos(a) from the centre,
    // d from the centre to the plane; its own focus lies d from the centre.
    const Real d = Real(z) - zc;
    const Real delta = d / std::cos(a) - d;
    const Defocus D = defocus(d, delta, A);
    // About P the wavefront is the on-axis one about Q plus D: its Z4 term
    // moves by D's, and its RMS^2 is w0^2 + rms(D)^2 + 2 <W0, D>, the last
    // (W0 being mostly spherical, balanced) that of their Z4 terms, with
    // D's sign that of the code's convention (the field's own Z4).
    const nlohmann::json &off = doc.at("fields")[1];
    const double c4 = noll(off, 4), c4_0 = noll(doc.at("fields")[0], 4);
    EXPECT_GT(D.rms, 20 * Real(w0)); // the defocus dominates: the test sees it
    EXPECT_NEAR(std::fabs(c4 - c4_0), double(std::fabs(D.z4)), 2e-3 * double(std::fabs(D.z4)));
    const Real sign = c4 > 0 ? 1 : -1;
    const Real expected = std::sqrt(Real(w0) * w0 + D.rms * D.rms + 2 * c4_0 * sign * std::fabs(D.z4));
    EXPECT_NEAR(rms_of(off), double(expected), 2e-3 * double(expected));
    // Its image point: the chief ray, undeviated through the centre, in the plane.
    EXPECT_NEAR(doc.at("fields")[1].at("image_point").at("y").get<double>(), double(d * std::tan(a)), 1e-4);
    EXPECT_LT(doc.at("fields")[1].at("strehl").get<double>(), doc.at("fields")[0].at("strehl").get<double>());
}

TEST(ImageFields, NearPerfectBallFollowsTheDiffractionLimitInEveryField)
{
    // Aperture 0.05 at f' = 3: spherical and the defocus of a 2 degree field
    // in the common plane are below 1e-3 waves.
    const nlohmann::json doc = image("0.05", {"--field", "0,2"});
    ASSERT_EQ(doc.at("fields").size(), 2u);
    for (const nlohmann::json &field : doc.at("fields")) {
        EXPECT_LT(rms_of(field), 2e-3);
        const nlohmann::json &mtf = field.at("mtf");
        const double cutoff = mtf.back().at("frequency").get<double>();
        EXPECT_NEAR(cutoff, double(2 * (0.05L / f) / lambda_mm), 2e-3 * cutoff); // 2 NA / lambda, NA = A / f'
        for (const nlohmann::json &row : mtf) {
            const Real s = row.at("frequency").get<double>() / cutoff;
            EXPECT_NEAR(row.at("tangential").get<double>(), double(perfect_mtf(s)), 2e-3) << s;
            EXPECT_NEAR(row.at("sagittal").get<double>(), double(perfect_mtf(s)), 2e-3) << s;
        }
    }
}

TEST(ImageFields, CommonPlaneIsAMinimumOfTheSummedWavefront)
{
    const std::vector<std::string> fields{"--field", "0,6,12"};
    const nlohmann::json doc = image("0.15", fields);
    const double z = doc.at("image_plane").get<double>();
    const auto summed = [&](const nlohmann::json &d) {
        double s = 0;
        for (const nlohmann::json &field : d.at("fields"))
            s += rms_of(field);
        return s;
    };
    const double best = summed(doc);
    // A tenth of the depth of focus lambda / NA^2 either side.
    const double h = double(0.1L * lambda_mm / ((0.15L / f) * (0.15L / f)));
    for (const double dz : {-h, h}) {
        std::vector<std::string> args = fields;
        std::ostringstream plane;
        plane.precision(17);
        plane << z + dz;
        args.insert(args.end(), {"--image-at", plane.str()});
        EXPECT_GT(summed(image("0.15", args)), best) << dz;
    }
    // Between the on-axis focus and the 12 degree field's focal sphere.
    const double on = doc.at("fields")[0].at("best_focus").at("z").get<double>();
    EXPECT_LT(z, on);
    EXPECT_GT(z, double(zc + (Real(on) - zc) * std::cos(12 * pi / 180)));
}

TEST(ImageFields, OneFieldKeepsTheDocumentOfOld)
{
    const nlohmann::json doc = image("0.15", {"--field", "5"});
    EXPECT_FALSE(doc.contains("fields"));
    EXPECT_FALSE(doc.contains("image_plane"));
}

TEST(ImageFields, RefusesWhatCannotBeJudged)
{
    std::string many = "0";
    for (int i = 1; i <= 64; ++i)
        many += "," + std::to_string(i % 30);
    testing_support::expect_refused(
        "image", {{{"--field", many}, "at most 64 fields"},
                  {{"--image-at", "3"}, "image --image-at: the plane z = 3 cuts the element"},
                  {{"--field", "0,95"}, "--field"}});
}

} // namespace
