// A point object at a finite distance: focus through the command line and
// the real module against a glass ball worked out without the tracer (the
// thick-lens imaging equation for the paraxial figures, vector Snell in
// long double for the aberration, the spot and the wavefront), and the
// objects and stops refused.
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
#include "usage_error.h"

namespace {

using testing_support::ExitRay;
using testing_support::L3;
using testing_support::Real;
namespace ref = testing_support;

struct Outcome {
    grin::ExitCode code;
    std::string out, err;
};

Outcome focus(std::vector<std::string> args)
{
    args.insert(args.begin(), {"focus", "plugin.so"});
    const grin::Invocation inv = grin::parse_command_line(args);
    std::ostringstream out, err;
    const grin::ExitCode code =
        grin::run_focus(testing_support::module_under_test(), inv.profile, inv.focus, inv.format, out, err);
    return {code, out.str(), err.str()};
}

// A glass ball of index 1.5 and radius 2 about z = 2 in air, so f' = n R /
// (2 (n - 1)) = 3 from the principal planes through its centre; the object
// 3 in front of the front pole.
constexpr Real n = 1.5L, R = 2, zc = 2, D = 3, A = 0.5L;
const Real f = n * R / (2 * (n - 1));
const L3 centre{0, 0, zc};
const L3 object{0, 0, zc - R - D};

// The object's ray through the entrance pupil's point (x, y, pupil_z).
ExitRay object_ray(Real x, Real y, Real pupil_z)
{
    const L3 d = ref::unit(L3{x, y, pupil_z} - object);
    return ref::glass_ball_ray(n, R, centre, 1, object, d, object);
}

const std::vector<std::string> ball_line = {"--n0", "1.5", "--coef", "0,0,0,0,0.5", "--aperture", "0.5",
                                            "--object-distance", "3", "--format", "json"};

TEST(Conjugates, GlassBallAgainstTheThickLensEquationAndVectorSnell)
{
    const Outcome r = focus(ball_line);
    ASSERT_EQ(r.code, grin::ExitCode::ok) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    // s = 5 from the front principal plane, 1/s + 1/s' = 1/f'.
    const Real s = zc - object.z, s_image = 1 / (1 / f - 1 / s);
    const nlohmann::json &c = doc.at("conjugates");
    EXPECT_EQ(c.at("object_distance").get<double>(), 3);
    EXPECT_NEAR(c.at("paraxial_image").get<double>(), double(zc + s_image), 1e-9 * double(f));
    EXPECT_NEAR(c.at("image_distance").get<double>(), double(zc + s_image - (zc + R)), 1e-9 * double(f));
    EXPECT_NEAR(c.at("magnification").get<double>(), double(-s_image / s), 1e-9);
    EXPECT_NEAR(c.at("object_na").get<double>(), double(A / std::hypot(A, s)), 1e-15);
    // The stop at the ball's centre is its own image; the element alone is unchanged.
    EXPECT_EQ(doc.at("entrance_pupil").at("z").get<double>(), 2);
    EXPECT_EQ(doc.at("entrance_pupil").at("semi_diameter").get<double>(), 0.5);
    EXPECT_NEAR(doc.at("efl").get<double>(), double(f), 1e-9 * double(f));

    // The aberration: the object's rays at the table's heights in the pupil.
    const nlohmann::json &lsa = doc.at("lsa");
    ASSERT_EQ(lsa.size(), 11u);
    for (const nlohmann::json &row : lsa) {
        const Real h = row.at("height").get<double>();
        const Real crossing = ref::axis_crossing(object_ray(0, h, zc));
        EXPECT_NEAR(row.at("focus").get<double>(), double(crossing), 1e-9 * double(f)) << double(h);
        EXPECT_NEAR(row.at("lsa").get<double>(), double(crossing - (zc + s_image)), 1e-9 * double(f));
    }
    const ExitRay marginal = object_ray(0, A, zc);
    EXPECT_NEAR(c.at("image_na").get<double>(), double(std::hypot(marginal.direction.x, marginal.direction.y)),
                1e-10);

    // The spot at the paraxial image and at the least RMS plane, and the
    // wavefront from the object point against the sphere about the image
    // point through the exit pupil (the centre).
    std::vector<ExitRay> beam;
    const auto cells = ref::pupil_cells(A, 21);
    for (const auto &[x, y] : cells)
        beam.push_back(object_ray(x, y, zc));
    const ref::SpotFigure at_image = ref::spot(beam, zc + s_image);
    EXPECT_NEAR(doc.at("spot").at("paraxial").at("rms").get<double>(), double(at_image.rms), 1e-8 * double(at_image.rms));
    const Real best = ref::least_rms_plane(beam);
    EXPECT_NEAR(doc.at("best_focus").get<double>(), double(best), 1e-8 * double(best));
    const ref::SpotFigure at_best = ref::spot(beam, best);
    EXPECT_NEAR(doc.at("spot").at("best").at("rms").get<double>(), double(at_best.rms), 1e-8 * double(at_best.rms));
    std::vector<std::pair<Real, Real>> unit;
    for (const auto &[x, y] : cells)
        unit.push_back({x / A, y / A});
    const ref::WavefrontFigure w = ref::wavefront(beam, object_ray(0, 0, zc), unit, ref::centroid(beam, best), zc,
                                                  1, 0.5876e-3L);
    EXPECT_NEAR(doc.at("wavefront").at("rms").get<double>(), double(w.rms), 1e-6 * double(w.rms));
}

TEST(Conjugates, StopBehindTheBallIsSeenThroughIt)
{
    std::vector<std::string> line = ball_line;
    line.insert(line.end(), {"--stop", "back"});
    const Outcome r = focus(line);
    ASSERT_EQ(r.code, grin::ExitCode::ok) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    // The back pole, R behind the back principal plane, seen from the front:
    // 1/s + 1/R = 1/f', s = 1/(1/f' - 1/R) from the front principal plane.
    const Real pupil = zc - 1 / (1 / f - 1 / R);
    EXPECT_NEAR(doc.at("entrance_pupil").at("z").get<double>(), double(pupil), 1e-9 * double(f));
    for (const nlohmann::json &row : doc.at("lsa")) {
        const Real h = row.at("height").get<double>();
        EXPECT_NEAR(row.at("focus").get<double>(), double(ref::axis_crossing(object_ray(0, h, pupil))),
                    1e-9 * double(f))
            << double(h);
    }
    // The stop alone, the beam parallel: the figures of a parallel beam and the pupil.
    const Outcome parallel = focus({"--n0", "1.5", "--coef", "0,0,0,0,0.5", "--stop", "front", "--format", "json"});
    ASSERT_EQ(parallel.code, grin::ExitCode::ok) << parallel.err;
    const nlohmann::json p = nlohmann::json::parse(parallel.out);
    EXPECT_FALSE(p.contains("conjugates"));
    EXPECT_EQ(p.at("entrance_pupil").at("z").get<double>(), 0);
}

TEST(Conjugates, TextSaysWhereTheObjectAndItsImageAre)
{
    std::vector<std::string> line(ball_line.begin(), ball_line.end() - 2);
    const Outcome r = focus(line);
    ASSERT_EQ(r.code, grin::ExitCode::ok) << r.err;
    for (const char *says : {"from the point object 3 in front", "spot at paraxial image",
                             "object          on the axis at z = -3, 3 in front of the first vertex",
                             "paraxial image  z = 9.5", "magnification   -1.5"})
        EXPECT_NE(r.out.find(says), std::string::npos) << says << "\n" << r.out;
}

TEST(Conjugates, RefusesObjectsAndStopsItCannotUse)
{
    const std::vector<testing_support::Refusal> cases = {
        {{"--object-distance", "0"}, "expected a distance greater than 0"},
        {{"--object-distance", "-1"}, "expected a distance greater than 0"},
        {{"--lens", "1,-0.5,0,1", "--coef", "0,-0.02,0,0,0.01", "--object-distance", "0.1"},
         "lies within the element's extent"},
        {{"--stop", "middle"}, "expected front, centre, back or a z"},
    };
    testing_support::expect_refused("focus", cases);
    // Rays that miss: the object's cone overfills the lens (exit 2, nothing printed).
    const Outcome missed = focus({"--lens", "1,0.5,0,1", "--coef", "0,-0.02,0,0,0.01", "--stop", "front",
                                  "--object-distance", "0.1", "--aperture", "1"});
    EXPECT_EQ(missed.code, grin::ExitCode::usage);
    EXPECT_EQ(missed.out, "");
    EXPECT_NE(missed.err.find("miss the element"), std::string::npos) << missed.err;
}

TEST(Conjugates, ImageOfAPointObjectHasTheImageSidesAperture)
{
    // A narrow cone from the object: near-perfect, its NA' near the
    // marginal ray's N sin U' after the ball.
    const std::vector<std::string> line = {"image", "plugin.so", "--n0", "1.5", "--coef", "0,0,0,0,0.5", "--aperture",
                                           "0.1", "--object-distance", "3", "--format", "json"};
    const grin::Invocation inv = grin::parse_command_line(line);
    std::ostringstream out, err;
    ASSERT_EQ(grin::run_image(testing_support::module_under_test(), inv.profile, inv.image, inv.format, out, err),
              grin::ExitCode::ok)
        << err.str();
    const nlohmann::json doc = nlohmann::json::parse(out.str());
    const ExitRay marginal = object_ray(0, 0.1L, zc);
    const Real na = std::hypot(marginal.direction.x, marginal.direction.y);
    EXPECT_NEAR(doc.at("conjugates").at("image_na").get<double>(), double(na), 1e-10);
    // The image's NA' is the pupil's rim in sines at the reference sphere,
    // fitted to the rays: the marginal ray's sine within 7e-4 here.
    const Real pupil_na = doc.at("pupil_na").get<double>();
    EXPECT_NEAR(double(pupil_na / na), 1.0, 1e-3);
    EXPECT_NEAR(doc.at("cutoff").get<double>(), double(2 * pupil_na / 0.5876e-3L), 1e-9);
    EXPECT_NEAR(doc.at("airy_radius").get<double>(), double(0.6098352 * 0.5876L / pupil_na), 1e-4);
    EXPECT_GT(doc.at("strehl").get<double>(), 0.999);
}

TEST(Conjugates, AnObjectOffTheAxisWhoseChiefRayMakesTheFieldAngle)
{
    // 4 degrees: the object at y = -5 tan 4 deg, its rays through the pupil
    // at the centre; judged in the plane z = 9.3.
    std::vector<std::string> line = ball_line;
    line.insert(line.end(), {"--field", "4", "--image-at", "9.3"});
    const Outcome r = focus(line);
    ASSERT_EQ(r.code, grin::ExitCode::ok) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    const Real a = 4 * 3.14159265358979323846264338327950288L / 180;
    const L3 from{0, -(zc - object.z) * std::tan(a), object.z};
    const auto ray = [&](Real x, Real y, L3 start) {
        const L3 d = ref::unit(L3{x, y, zc} - start);
        return ref::glass_ball_ray(n, R, centre, 1, start, d, start);
    };
    std::vector<ExitRay> tilted, on_axis;
    const auto cells = ref::pupil_cells(A, 21);
    for (const auto &[x, y] : cells) {
        tilted.push_back(ray(x, y, from));
        on_axis.push_back(ray(x, y, object));
    }
    const nlohmann::json &field = doc.at("fields")[0];
    const Real best = ref::least_rms_plane(tilted);
    EXPECT_NEAR(field.at("best_focus").at("z").get<double>(), double(best), 1e-8 * double(f));
    EXPECT_NEAR(field.at("best_focus").at("y").get<double>(), double(ref::centroid(tilted, best).y), 1e-8 * double(f));
    const double spot = double(ref::spot(tilted, 9.3L).rms);
    EXPECT_NEAR(field.at("spot").at("rms").get<double>(), spot, 1e-8 * spot);
    const ExitRay chief = ray(0, 0, from);
    EXPECT_NEAR(field.at("chief_height").get<double>(), double(ref::at_plane(chief, 9.3L).y), 1e-10);
    // The paraxial chief ray: through the exit pupil (the centre) to m y_o
    // in the paraxial image plane.
    const Real s = zc - object.z, s_image = 1 / (1 / f - 1 / s);
    const Real paraxial = -s_image / s * from.y * (9.3L - zc) / s_image;
    EXPECT_NEAR(field.at("paraxial_height").get<double>(), double(paraxial), 1e-10);
    // The wavefront from the object point, about the tilted beam's centroid
    // in the on-axis beam's best-focus plane.
    std::vector<std::pair<Real, Real>> unit;
    for (const auto &[x, y] : cells)
        unit.push_back({x / A, y / A});
    const ref::WavefrontFigure w = ref::wavefront(tilted, chief, unit,
                                                  ref::centroid(tilted, ref::least_rms_plane(on_axis)), zc, 1, 0.5876e-3L);
    EXPECT_NEAR(doc.at("wavefront").at("rms").get<double>(), double(w.rms), 1e-6 * double(w.rms));
}

TEST(Conjugates, AStopInsideALensIsSeenThroughItsFrontFace)
{
    // A homogeneous lens (n 1.62, T 3, c1 0.1): the mid-plane imaged by the
    // front face alone, refraction at one sphere, light running backwards:
    // 1/v = (n - 1) c1 - n / (T/2), the pupil at z = -v.
    const Outcome r = focus({"--lens", "3,0.1,-0.05,2", "--n0", "1.62", "--coef", "0,0,0,0,0.001", "--aperture",
                             "0.4", "--stop", "centre", "--object-distance", "5", "--format", "json"});
    ASSERT_EQ(r.code, grin::ExitCode::ok) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    const Real v = 1 / ((1.62L - 1) * 0.1L - 1.62L / 1.5L);
    EXPECT_NEAR(doc.at("entrance_pupil").at("z").get<double>(), double(-v), 1e-9);
    EXPECT_NEAR(doc.at("conjugates").at("object_na").get<double>(), double(0.4L / std::hypot(0.4L, -v + 5)), 1e-9);
}

} // namespace
