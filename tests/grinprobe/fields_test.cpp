// Several fields and one image plane: focus through the command line and
// the real module against a concentric glass ball with its stop at the
// centre, worked out with vector Snell in long double: each field is the
// on-axis beam turned about the centre, so its tangential and sagittal
// foci coincide on the sphere of radius f' about the centre and the chief
// ray passes undeviated (no distortion).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_parse.h"
#include "focus_command.h"
#include "focus_reference.h"
#include "module_under_test.h"
#include "refusal_support.h"

namespace {

using testing_support::ExitRay;
using testing_support::L3;
using testing_support::Real;
namespace ref = testing_support;

constexpr Real n = 1.5L, R = 2, zc = 2, A = 0.3L;
const Real f = n * R / (2 * (n - 1)); // 3
const Real pi = 3.14159265358979323846264338327950288L;

nlohmann::json focus(std::vector<std::string> args)
{
    args.insert(args.begin(), {"focus", "plugin.so", "--n0", "1.5", "--coef", "0,0,0,0,0.5", "--aperture", "0.3",
                               "--format", "json"});
    const grin::Invocation inv = grin::parse_command_line(args);
    std::ostringstream out, err;
    EXPECT_EQ(grin::run_focus(testing_support::module_under_test(), inv.profile, inv.focus, inv.format, out, err),
              grin::ExitCode::ok)
        << err.str();
    return nlohmann::json::parse(out.str());
}

// The field's beam on the 21 x 21 grid, through the ball in long double.
std::vector<ExitRay> beam(Real field_deg, Real index = n)
{
    const Real a = field_deg * pi / 180;
    std::vector<ExitRay> rays;
    for (const auto &[x, y] : ref::pupil_cells(A, 21)) {
        const ref::BeamRay b = ref::beam_ray_at({0, 0, zc}, a, x, y);
        rays.push_back(ref::glass_ball_ray(index, R, {0, 0, zc}, 1, b.point - 10 * b.direction, b.direction, b.point));
    }
    return rays;
}

Real summed_spot(const std::vector<std::vector<ExitRay>> &beams, Real z)
{
    Real sum = 0;
    for (const auto &b : beams)
        sum += std::pow(ref::spot(b, z).rms, 2);
    return sum;
}

TEST(Fields, ConcentricBallAgainstVectorSnell)
{
    const std::vector<Real> fields = {0, 5, 12};
    const nlohmann::json doc = focus({"--field", "0,5,12"});
    const nlohmann::json &list = doc.at("fields");
    ASSERT_EQ(list.size(), 3u);
    std::vector<std::vector<ExitRay>> beams;
    for (Real deg : fields)
        beams.push_back(beam(deg));
    // The image plane: the least summed mean squared spot radius.
    const Real plane = doc.at("image_plane").get<double>();
    const Real h = 1e-4L;
    EXPECT_LT(summed_spot(beams, plane), summed_spot(beams, plane - h));
    EXPECT_LT(summed_spot(beams, plane), summed_spot(beams, plane + h));
    EXPECT_NEAR(double((summed_spot(beams, plane + h) - summed_spot(beams, plane - h)) /
                       (summed_spot(beams, plane + h) + summed_spot(beams, plane - h) - 2 * summed_spot(beams, plane))),
                0, 1e-6);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(double(fields[i]));
        const nlohmann::json &fj = list[i];
        const Real a = fields[i] * pi / 180;
        EXPECT_EQ(fj.at("field").get<double>(), double(fields[i]));
        const Real best = ref::least_rms_plane(beams[i]);
        EXPECT_NEAR(fj.at("best_focus").at("z").get<double>(), double(best), 1e-8 * double(f));
        EXPECT_NEAR(fj.at("best_focus").at("y").get<double>(), double(ref::centroid(beams[i], best).y), 1e-8 * double(f));
        for (const char *focus : {"tangential_focus", "sagittal_focus"}) {
            EXPECT_NEAR(fj.at(focus).at("y").get<double>(), double(f * std::sin(a)), 1e-6) << focus;
            EXPECT_NEAR(fj.at(focus).at("z").get<double>(), double(zc + f * std::cos(a)), 1e-6) << focus;
        }
        EXPECT_NEAR(fj.at("chief_height").get<double>(), double((plane - zc) * std::tan(a)), 1e-10);
        const double spot = double(ref::spot(beams[i], plane).rms);
        EXPECT_NEAR(fj.at("spot").at("rms").get<double>(), spot, 1e-8 * spot);
        if (fields[i] != 0)
            EXPECT_NEAR(fj.at("distortion").get<double>(), 0, 1e-8);
        else
            EXPECT_TRUE(fj.at("distortion").is_null());
    }
    // The figures of one field stay where they were, the first field's.
    EXPECT_EQ(doc.at("beam").at("field").get<double>(), 0);
}

TEST(Fields, AnImagePlaneGivenIsTheOneJudgedIn)
{
    const nlohmann::json doc = focus({"--field", "5", "--image-at", "5"});
    EXPECT_EQ(doc.at("image_plane").get<double>(), 5);
    ASSERT_EQ(doc.at("fields").size(), 1u);
    const std::vector<ExitRay> b = beam(5);
    const double spot = double(ref::spot(b, 5).rms);
    EXPECT_NEAR(doc.at("fields")[0].at("spot").at("rms").get<double>(), spot, 1e-8 * spot);
    // One field and no plane: the document of old.
    EXPECT_FALSE(focus({"--field", "5"}).contains("fields"));
}

TEST(Fields, RefusesWhatCannotBeJudged)
{
    std::string many = "0";
    for (int i = 1; i <= 64; ++i)
        many += "," + std::to_string(i % 30);
    testing_support::expect_refused(
        "focus", {{{"--field", many}, "at most 64 fields"},
                  {{"--image-at", "3"}, "--image-at: the plane z = 3 cuts the element"},
                  {{"--field", "0,95"}, "--field"}});
}

TEST(Fields, LateralColourOfAGlassBallWithItsStopAtTheFrontPole)
{
    // V0 = 40 at F and C (no --wavelengths): each chief ray through the
    // front pole refracts by its own index; heights in the image plane.
    const nlohmann::json doc = focus({"--field", "0,5,10", "--stop", "front", "--abbe", "40"});
    const Real plane = doc.at("image_plane").get<double>();
    const nlohmann::json &lateral = doc.at("lateral_colour");
    ASSERT_EQ(lateral.size(), 3u);
    const Real d = 0.5876L, F = 0.4861L, C = 0.6563L;
    const auto index = [&](Real um) {
        return n + (n - 1) / 40 * (1 / (um * um) - 1 / (d * d)) / (1 / (F * F) - 1 / (C * C));
    };
    const Real fields[] = {0, 5, 10};
    for (int i = 0; i < 3; ++i) {
        const Real a = fields[i] * pi / 180;
        const L3 dir{0, std::sin(a), std::cos(a)}, pole{0, 0, 0};
        Real height[2];
        int k = 0;
        for (Real um : {C, F}) {
            const ExitRay chief = ref::glass_ball_ray(index(um), R, {0, 0, zc}, 1, pole - 10 * dir, dir, pole);
            height[k++] = ref::at_plane(chief, plane).y;
        }
        EXPECT_EQ(lateral[i].at("field").get<double>(), double(fields[i]));
        EXPECT_NEAR(lateral[i].at("value").get<double>(), double(height[0] - height[1]), 1e-10) << double(fields[i]);
    }
    EXPECT_GT(std::fabs(lateral[2].at("value").get<double>()), 1e-3) << "a stop off the centre colours the field";
}

// The ball's index at each line with V0 = 40, from the Abbe definition.
Real ball_index(Real um)
{
    const Real d = 0.5876L, F = 0.4861L, C = 0.6563L;
    return n + (n - 1) / 40 * (1 / (um * um) - 1 / (d * d)) / (1 / (F * F) - 1 / (C * C));
}

TEST(Fields, EachWavelengthOfADispersingConcentricBall)
{
    // F, d, C weighted 1, 2, 1: each wavelength's fields are its own
    // concentric ball's, f'(lambda) = n R / (2 (n - 1)) about the centre.
    const std::vector<Real> fields = {0, 5, 12}, um = {0.4861L, 0.5876L, 0.6563L}, weight = {1, 2, 1};
    const nlohmann::json doc = focus({"--field", "0,5,12", "--abbe", "40", "--wavelengths", "0.4861,0.5876,0.6563",
                                       "--weights", "1,2,1"});
    const nlohmann::json &list = doc.at("fields");
    ASSERT_EQ(list.size(), 3u);
    std::vector<std::vector<std::vector<ExitRay>>> beams(3); // [wavelength][field]
    for (std::size_t k = 0; k < 3; ++k)
        for (Real deg : fields)
            beams[k].push_back(beam(deg, ball_index(um[k])));
    // The common plane: the least weighted sum over fields and wavelengths.
    const Real plane = doc.at("image_plane").get<double>();
    const auto summed = [&](Real z) {
        Real sum = 0;
        for (std::size_t k = 0; k < 3; ++k)
            sum += weight[k] * summed_spot(beams[k], z);
        return sum;
    };
    const Real h = 1e-4L;
    EXPECT_LT(summed(plane), summed(plane - h));
    EXPECT_LT(summed(plane), summed(plane + h));
    const Real up = summed(plane + h), down = summed(plane - h), at = summed(plane);
    EXPECT_NEAR(double((up - down) / (up + down - 2 * at)), 0, 1e-6);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const nlohmann::json &per = list[i].at("wavelengths");
        ASSERT_EQ(per.size(), 3u);
        const Real a = fields[i] * pi / 180;
        for (std::size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(double(fields[i]));
            SCOPED_TRACE(double(um[k]));
            const nlohmann::json &w = per[k];
            const Real nk = ball_index(um[k]), fk = nk * R / (2 * (nk - 1));
            EXPECT_EQ(w.at("wavelength").get<double>(), double(um[k]));
            const Real best = ref::least_rms_plane(beams[k][i]);
            EXPECT_NEAR(w.at("best_focus").at("z").get<double>(), double(best), 1e-8 * double(f));
            EXPECT_NEAR(w.at("best_focus").at("y").get<double>(), double(ref::centroid(beams[k][i], best).y),
                        1e-8 * double(f));
            for (const char *focus : {"tangential_focus", "sagittal_focus"}) {
                EXPECT_NEAR(w.at(focus).at("y").get<double>(), double(fk * std::sin(a)), 1e-6) << focus;
                EXPECT_NEAR(w.at(focus).at("z").get<double>(), double(zc + fk * std::cos(a)), 1e-6) << focus;
            }
            EXPECT_NEAR(w.at("tangential_focus").at("z").get<double>(), w.at("sagittal_focus").at("z").get<double>(),
                        1e-6);
            const double spot = double(ref::spot(beams[k][i], plane).rms);
            EXPECT_NEAR(w.at("spot").at("rms").get<double>(), spot, 1e-8 * spot);
            if (fields[i] != 0)
                EXPECT_NEAR(w.at("distortion").get<double>(), 0, 1e-8);
            else
                EXPECT_TRUE(w.at("distortion").is_null());
        }
        // The entry's own keys are the primary's (d, the middle one).
        for (const char *key : {"best_focus", "tangential_focus", "sagittal_focus", "distortion", "spot"})
            EXPECT_EQ(list[i].at(key), per[1].at(key)) << key;
    }
    EXPECT_EQ(doc.at("lateral_colour").size(), 3u);
}

TEST(Fields, ThePrimaryWavelengthsFieldsAreThoseOfItsRunAlone)
{
    // In a given plane the d line's fields are the bytes of a run at d only.
    nlohmann::json colour = focus({"--field", "0,5,12", "--abbe", "40", "--image-at", "4.9"});
    const nlohmann::json alone = focus({"--field", "0,5,12", "--image-at", "4.9"});
    for (nlohmann::json &entry : colour.at("fields"))
        entry.erase("wavelengths");
    EXPECT_EQ(colour.at("fields"), alone.at("fields"));
    EXPECT_EQ(colour.at("image_plane"), alone.at("image_plane"));
}

} // namespace
