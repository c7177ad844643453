// The focus command through the real module: its JSON, which describes its
// run and gives a reason beside every null figure, its text and CSV, and
// the figure it draws from what it prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "focus.h"
#include "focus_command.h"
#include "focus_figure.h"
#include "focus_support.h"
#include "section_samples.h"
#include "module_under_test.h"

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

// ---- The command, through the real module ------------------------------------------------

struct Outcome {
    // One finished run of the command: its exit code and everything it wrote to each stream, so a
    // test can check refusals as well as figures.
    grin::ExitCode code;
    std::string out, err;
};

// Runs the whole command in-process on string streams. The sample profile stands in unless a case
// brings its own; settings carry the element and the options.
Outcome run(const grin::FocusSettings &settings, grin::Format format, const grin::Profile &profile = grin::sample_profile)
{
    std::ostringstream out, err;
    // The code is taken in its own statement first, so both streams are complete when they are
    // copied into the result.
    const grin::ExitCode code =
        grin::run_focus(testing_support::module_under_test(), profile, settings, format, out, err);
    return {code, out.str(), err.str()};
}

// A ball of radius 2 centred at z = 2, which is also the sample profile's centre, 1/k = 1/0.5. All
// options keep their defaults, and the tests below rely on them for aperture, grid and wavelength.
grin::FocusSettings sample_settings()
{
    grin::FocusSettings s;
    s.element = ball(2, 2);
    return s;
}

// The keys as a set: order does not matter, but comparing two sets fails on a key too many as well
// as on one missing.
std::set<std::string> keys(const nlohmann::json &object)
{
    std::set<std::string> k;
    for (auto it = object.begin(); it != object.end(); ++it)
        k.insert(it.key());
    return k;
}

// Every null in the document has a non-empty "<key>_reason" beside it.
void expect_reasons(const nlohmann::json &node, const std::string &where)
{
    // Numbers, strings, booleans and null end the recursion; only containers have children to
    // visit.
    if (!node.is_object() && !node.is_array())
        return;
    for (auto it = node.begin(); it != node.end(); ++it) {
        // An array's iterator has no key, so the index comes from the element's distance to the
        // first one. It serves only the path shown in a failure message.
        const std::string key = node.is_object() ? it.key() : std::to_string(&*it - &node[0]);
        // A null directly inside an array has no key to hang a reason on, so only members of
        // objects are held to the rule; objects within arrays are still reached by the recursion.
        if (it->is_null() && node.is_object()) {
            const auto reason = node.find(key + "_reason");
            EXPECT_TRUE(reason != node.end() && reason->is_string() && !reason->get<std::string>().empty())
                << where << "/" << key << " is null without a reason";
        }
        expect_reasons(*it, where + "/" + key);
    }
}

// Pins the document's shape and the settings it echoes, then checks two figures against an
// independent reference. A new, renamed or dropped key must be changed here too.
TEST(FocusCommand, JsonDescribesItsRunAndKeepsItsKeys)
{
    const Outcome r = run(sample_settings(), grin::Format::json);
    ASSERT_EQ(r.code, grin::ExitCode::ok) << r.err;
    EXPECT_EQ(r.err, "");
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    using Keys = std::set<std::string>;
    // The sets are exact, so they also show that no figure is null in this run: a null would bring
    // its "_reason" key along and break the match, here and in the nested objects below.
    EXPECT_EQ(keys(doc), (Keys{"plugin", "evaluator", "element", "profile", "outside_index", "beam", "rays", "accuracy", "efl",
                               "image_focal_length", "bfl", "ffl", "principal_planes", "paraxial_focus",
                               "f_number", "image_f_number", "working_f_number", "na", "lsa", "best_focus", "best_focus_inside",
                               "spot", "wavefront"}));
    EXPECT_EQ(keys(doc.at("principal_planes")), (Keys{"front", "back"}));
    for (const char *plane : {"paraxial", "best"})
        EXPECT_EQ(keys(doc.at("spot").at(plane)), (Keys{"rms", "geometric"})) << plane;
    EXPECT_EQ(keys(doc.at("wavefront")), (Keys{"wavelength", "rms", "pv", "exit_pupil", "reference_sphere"}));
    ASSERT_EQ(doc.at("lsa").size(), 11u);
    for (const nlohmann::json &row : doc.at("lsa"))
        EXPECT_EQ(keys(row), (Keys{"height", "focus", "lsa"}));

    // What was computed.
    EXPECT_EQ(doc.at("element"), nlohmann::json::parse(R"({"kind":"ball","radius":2.0,"centre":[0.0,0.0,2.0]})"));
    // The four terms a1..a4 come first and k last: a2 = -0.025 and k = 0.5.
    EXPECT_EQ(doc.at("profile").at("coef"), nlohmann::json::parse("[0.0,-0.025,0.0,0.0,0.5]"));
    EXPECT_EQ(doc.at("outside_index"), 1.0);
    const nlohmann::json &beam = doc.at("beam");
    EXPECT_EQ(beam.at("aperture"), 1.8);
    EXPECT_EQ(beam.at("pupil_grid"), 21);
    // Of the 21 x 21 = 441 grid points, 349 is the number lying within 10.5 steps of the middle
    // one.
    EXPECT_EQ(beam.at("pupil_rays"), 349);
    EXPECT_EQ(beam.at("field"), 0.0);
    EXPECT_EQ(beam.at("wavelength"), 0.5876);
    // 7 + 7 paraxial heights, 7 pupil rays, 11 rows, 349 of the beam, its
    // chief ray and the 21 of the fan.
    EXPECT_EQ(doc.at("rays").at("traced"), 7 + 7 + 7 + 11 + 349 + 1 + 21);
    // All 403 rays of the sum above arrive, which agrees with the empty list of failures.
    EXPECT_EQ(doc.at("rays").at("reached_image"), doc.at("rays").at("traced"));
    EXPECT_TRUE(doc.at("rays").at("failed").empty());

    // The module's sample ball against the ray invariant.
    const BallFirstOrder want = ball_first_order(sample, 2, 1);
    EXPECT_TRUE(within(doc.at("efl").get<double>(), want.f_image, 1e-9));
    EXPECT_TRUE(within(doc.at("paraxial_focus").get<double>(), want.focus, 1e-9, want.f_image));
}

// Each case provokes null figures for a different cause, then checks the listed pointers, the
// wording of one reason, and that every other null in the document is explained as well.
TEST(FocusCommand, EveryNullFigureSaysWhy)
{
    struct Case {
        const char *what;
        grin::Profile profile;
        grin::FocusSettings settings;
        // The order matters for the first entry: its "_reason" is the one searched for the text
        // below.
        std::vector<const char *> null; // JSON pointers that must be null
        const char *reason;             // in efl_reason or the first null's
    };
    grin::FocusSettings plate;
    // With the plate case's profile, whose terms are all zero, the index is 1.5 throughout, so
    // flat faces leave a parallel beam parallel and there is no focus to report.
    plate.element = lens(1, 0, 0, 2);
    grin::FocusSettings denser = sample_settings();
    // Chosen with the aperture to hit the critical angle: at height 1.875 on a ball of radius 2
    // the sine of incidence is 0.9375, and 1.6 * 0.9375 = 1.5, the index inside. Changing any of
    // these numbers alone loses the case.
    denser.options.trace.outside_index = 1.6;
    denser.options.aperture = 1.875;
    const Case cases[] = {
        {"a linear term", {1.6, {1e-7, -0.025, 0, 0, 0.5}}, sample_settings(),
         {"/efl", "/bfl", "/paraxial_focus", "/principal_planes/front", "/lsa/0/lsa", "/spot/paraxial/rms"},
         "no paraxial limit"},
        {"an afocal plate", {1.5, {0, 0, 0, 0, 1e-3}}, plate,
         {"/efl", "/bfl", "/ffl", "/paraxial_focus", "/best_focus", "/spot/best/rms", "/wavefront/rms"},
         "afocal"},
        {"a critical marginal ray", {1.5, {0, 0, 0, 0, 0.5}}, denser, {"/na", "/working_f_number", "/lsa/10/focus"},
         "total internal reflection"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = run(c.settings, grin::Format::json, c.profile);
        const nlohmann::json doc = nlohmann::json::parse(r.out);
        // at() throws on a path that does not exist, so a figure must be present and null; leaving
        // its key out does not pass.
        for (const char *pointer : c.null)
            EXPECT_TRUE(doc.at(nlohmann::json::json_pointer(pointer)).is_null()) << pointer;
        // For example "/efl" becomes "/efl_reason", a sibling of the null figure.
        const std::string first = std::string(c.null.front()) + "_reason";
        EXPECT_NE(doc.at(nlohmann::json::json_pointer(first)).get<std::string>().find(c.reason), std::string::npos);
        expect_reasons(doc, "");

        // The text says the same, and never "nan".
        const Outcome text = run(c.settings, grin::Format::text, c.profile);
        EXPECT_EQ(text.out.find("nan"), std::string::npos) << text.out;
        // The trailing space keeps words that merely begin with "inf" from matching.
        EXPECT_EQ(text.out.find("inf "), std::string::npos) << text.out;
        // Only the linear-term case has a nonzero a1, here 1e-7: however small, it is reported as
        // ruling out a paraxial limit.
        if (c.profile.coef[0] != 0) {
            EXPECT_NE(text.out.find("effective focal length  none: no paraxial limit (a1 \u2260 0)"), std::string::npos)
                << text.out;
        }
    }
}

TEST(FocusCommand, TextGivesTheDigitsItsAccuracyJustifies)
{
    const Outcome r = run(sample_settings(), grin::Format::text);
    // 1e-9 of a focal length of 2.41: nine decimals, so the principal
    // planes no longer part by their extrapolation's 1e-13.
    EXPECT_NE(r.out.find("principal planes        front z = 2.000000000, back z = 2.000000000\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("effective focal length  2.410171395  (1 / power)\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nfigures  first order and aberration to 1e-9 of the focal length"), std::string::npos);
    EXPECT_NE(r.out.find("spots and wavefront to 9 digits (rays to 1e-12 rad)"), std::string::npos);
    // Spots are given to nine significant digits, whereas the lengths above have nine decimals.
    EXPECT_NE(r.out.find("spot at best focus      rms 0.0728908259, geometric 0.166017173\n"), std::string::npos)
        << r.out;
    // The medium outside has index 1 here, so the text omits this line although the JSON keeps its
    // key.
    EXPECT_EQ(r.out.find("image focal length"), std::string::npos) << "only where the medium is not air";
}

// Walks the CSV row by row, turns each name into a JSON pointer and compares the values, so the
// two formats cannot drift apart in naming or precision.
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
        // Must stop here: without a comma, npos + 1 wraps to 0 and the whole line would be taken
        // as the value.
        ASSERT_NE(comma, std::string::npos);
        // "lsa.3.focus" is /lsa/2/focus.
        std::string pointer;
        std::istringstream parts(line.substr(0, comma));
        // CSV rows count from 1 and JSON arrays from 0, so a part that starts with a digit is
        // lowered by one; other parts are used as they are.
        for (std::string part; std::getline(parts, part, '.');)
            pointer += "/" + (std::isdigit(static_cast<unsigned char>(part[0])) ? std::to_string(std::stoi(part) - 1) : part);
        const nlohmann::json &v = doc.at(nlohmann::json::json_pointer(pointer));
        const std::string value = line.substr(comma + 1);
        if (v.is_number()) {
            // Exact equality: the CSV has to print enough digits for a double to read back
            // unchanged.
            EXPECT_EQ(std::stod(value), v.get<double>());
        } else if (v.is_string()) {
            EXPECT_EQ(value, v.get<std::string>());
        } else if (v.is_boolean()) {
            EXPECT_EQ(value, v.get<bool>() ? "true" : "false");
        }
        ++rows;
    }
    // Keeps an empty or truncated table from passing the loop unnoticed. The 33 is the 11
    // aberration rows times their three fields.
    EXPECT_GT(rows, 8 + 33 + 4 + 3);
}

TEST(FocusPicture, ShowsTheFiguresItPrints)
{
    const grin::FocusSettings s = sample_settings();
    FocusOptions o = s.options;
    o.trace.keep_path = true;
    // The analysis is called directly, so its unrounded result can be compared with the figure
    // built from it.
    const FocusResult r = grin::analyse_focus(field_with_centre(sample), s.element, o);
    const grin::SectionSubject subject{"tolm_udg_sph", grin::sample_profile, s.element, 1, 0, 0, 1e-9};
    const grin::FocusFigure f = grin::make_focus_figure(subject, {}, grin::fan_rays(r, s.element, 0), r);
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
        // Exact, because a mark has to carry the analysed figure itself and not a rounded or
        // recomputed one.
        EXPECT_EQ(f.marks[i].z, marks[i].second) << marks[i].first;
        EXPECT_GT(f.marks[i].z, f.section.x_min);
        EXPECT_LT(f.marks[i].z, f.section.x_max);
    }
    // The curve from the axis out, through every row.
    EXPECT_FALSE(f.lsa_is_crossing);
    // One point more than there are rows: the curve begins with an added point on the axis, where
    // the aberration is 0. In each point x is the aberration and y the ray height.
    ASSERT_EQ(f.lsa.size(), r.lsa.size() + 1);
    EXPECT_EQ(f.lsa[0].x, 0);
    EXPECT_EQ(f.lsa.back().x, r.lsa.back().lsa);
    EXPECT_EQ(f.lsa.back().y, 1.8);
    // The chief ray is the fan's zero; a glass-like ball bends the rim short,
    // so the rim ray crosses to the other side at best focus.
    ASSERT_EQ(f.ray_fan.size(), 21u);
    // Index 10 is the middle of the 21 samples, with ten on either side.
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
    // With the mean at zero, the root of s2 / n below is the RMS about the centroid without
    // subtracting anything.
    EXPECT_NEAR(sx / n, 0, 1e-15);
    EXPECT_NEAR(sy / n, 0, 1e-15);
    EXPECT_NEAR(std::sqrt(s2 / n), r.spot_best.rms, 1e-12);
    // The label's number is passed through and so must match exactly, while the value recomputed
    // from the points is allowed rounding.
    EXPECT_EQ(f.spot_rms, r.spot_best.rms);
    EXPECT_NE(f.spot_label.find("best focus"), std::string::npos);
}

TEST(FocusPicture, WithoutAParaxialFocusTheAberrationPanelShowsTheAxisCrossings)
{
    // The linear term -0.001 removes the paraxial limit. The centre at z = 2 must agree with k =
    // 0.5 in the subject's profile below, since the two describe the same ball.
    const Profile cone{1.6, {-0.001, -0.025, 0, 0}, {0, 0, 2}};
    FocusOptions o;
    o.trace.keep_path = true;
    const FocusResult r = grin::analyse_focus(field_with_centre(cone), ball(2, 2), o);
    ASSERT_FALSE(r.has_paraxial_limit);
    const grin::SectionSubject subject{"tolm_udg_sph", {1.6, {-0.001, -0.025, 0, 0, 0.5}}, ball(2, 2), 1, 0, 0, 1e-9};
    const grin::FocusFigure f = grin::make_focus_figure(subject, {}, grin::fan_rays(r, ball(2, 2), 0), r);
    EXPECT_TRUE(f.lsa_is_crossing);
    // No axis point is added in this mode, so points and rows pair up index by index, with x now
    // the position of the crossing instead of an aberration.
    ASSERT_EQ(f.lsa.size(), r.lsa.size());
    for (std::size_t k = 0; k < r.lsa.size(); ++k) {
        EXPECT_EQ(f.lsa[k].x, r.lsa[k].focus);
        EXPECT_EQ(f.lsa[k].y, r.lsa[k].height);
    }
}

TEST(SectionPicture, ASkewRayIsSaidToBeProjectedAndAMissedOneIsInTheWindow)
{
    const grin::SectionSubject subject{"tolm_udg_sph", grin::sample_profile, ball(2, 2), 1, 0, 0, 1e-9};
    // The first ray runs parallel to the axis at x = 0.5, outside the y–z plane; the second passes
    // at y = 3, beyond the ball's radius of 2.
    const std::vector<grin::Ray> rays = {{{0.5, 1, -1}, {0, 0, 1}}, {{0, 3, -1}, {0, 0, 1}}};
    grin::TraceOptions o;
    o.keep_path = true;
    const std::vector<grin::RayTrace> traces = grin::trace_rays(field_with_centre(sample), ball(2, 2), rays, o);
    ASSERT_EQ(traces[1].status, grin::RayStatus::missed);
    const grin::TraceFigure f = grin::make_trace_figure(subject, {}, rays, traces);
    EXPECT_NE(f.subtitle.find("skew rays drawn as projected onto the y\u2013z plane"), std::string::npos) << f.subtitle;
    EXPECT_GT(f.y_max, 3) << "the ray passing above at y = 3 is in the window";
    // Drawn without the missed ray the window stays below 3, which shows that it was that ray that
    // widened it.
    const grin::TraceFigure plain = grin::make_trace_figure(subject, {}, {rays[0]}, {traces[0]});
    EXPECT_LT(plain.y_max, 3);
    // A ray with x = 0 and no x component in its direction stays in the section plane, so the
    // subtitle must not mention projection.
    const std::vector<grin::Ray> meridional = {{{0, 1, -1}, {0, 0, 1}}};
    const grin::TraceFigure flat = grin::make_trace_figure(subject, {}, meridional,
                                                      grin::trace_rays(field_of(sample), ball(2, 2), meridional, o));
    EXPECT_EQ(flat.subtitle.find("projected"), std::string::npos);
}

} // namespace
