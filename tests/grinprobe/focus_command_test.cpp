// The focus command through the real module: its JSON and CSV, the
// figure it draws from what it prints, and null where a figure does not
// exist.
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

// The exact ray through a radial ball at height b: its axis crossing from
// the exit point and angle.
double crossing(const BallExit &e) { return e.point.z - e.point.y / std::tan(e.angle); }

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
