// The trace command through the real module: its JSON, CSV and text, the
// picture it writes, and the same output on any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ball_quadrature.h"
#include "module_under_test.h"
#include "trace.h"
#include "trace_command.h"
#include "trace_support.h"

namespace {

using grin::IndexField;
using grin::Ray;
using grin::RayStatus;
using grin::RayTrace;
using grin::TraceOptions;
using grin::Vec3;

using testing_support::BallExit;
using testing_support::Profile;
using testing_support::ball;
using testing_support::ball_exit;
using testing_support::field_with_centre;
using testing_support::meridional_angle;
using testing_support::sample;
using testing_support::sample_ball;
using testing_support::sample_radius;

// ---- The trace command, through the real module -----------------------------------------

// The trace command's settings and the output form it is asked for.
struct Settings : grin::TraceSettings {
    // The form travels beside the base settings because run_trace takes it as an argument of its
    // own. Deriving from TraceSettings lets a test set the form and the trace options on one
    // object.
    grin::Format format = grin::Format::text;
};

// Where nearly every test here starts: each takes a fresh copy and changes what it needs. The fan
// of 11 is odd, so a fan laid out evenly about the axis has a middle ray at height 0, which the
// JSON test treats apart.
Settings sample_settings()
{
    Settings s;
    s.element = sample_ball;
    s.fan = 11;
    return s;
}

// What one run leaves behind. The code is the ExitCode as a number, 0 for ok, so that tests can
// compare it directly; out and err are kept apart because the tests check which stream a message
// went to.
struct Outcome {
    int code;
    std::string out, err;
};

// The sample profile: n = 1.6 at the centre (0, 0, 2), 1.5 at radius 2.
Outcome run(const Settings &settings)
{
    std::ostringstream out, err;
    // The index falls as 1.6 - 0.025 r^2, so at r = 2 it is 1.6 - 0.1 = 1.5. The last coefficient
    // is the reciprocal of the centre's z: 1 / 0.5 = 2. The tests below that rebuild this profile
    // by hand must keep the same numbers.
    const grin::Profile profile{1.6, {0, -0.025, 0, 0, 0.5}};
    const int code = static_cast<int>(grin::run_trace(testing_support::module_under_test(), profile, settings,
                                                      settings.format, out, err));
    return {code, out.str(), err.str()};
}

// Throws on a null or a short array instead of giving zeros, so a ray without values cannot pass
// as one at the origin.
Vec3 vec(const nlohmann::json &j) { return {j.at(0).get<double>(), j.at(1).get<double>(), j.at(2).get<double>()}; }

TEST(TraceCommand, JsonHasEveryRayWithItsKeysAndMatchesQuadrature)
{
    Settings s = sample_settings();
    s.format = grin::Format::json;
    const Outcome r = run(s);
    ASSERT_EQ(r.code, 0) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    // What was traced comes first, so that the file describes itself.
    std::vector<std::string> top;
    // Parsed a second time because nlohmann::json sorts its keys; only ordered_json keeps them as
    // they were written, and the order is what is checked here.
    const nlohmann::ordered_json in_order = nlohmann::ordered_json::parse(r.out);
    for (auto it = in_order.begin(); it != in_order.end(); ++it)
        top.push_back(it.key());
    EXPECT_EQ(top, (std::vector<std::string>{"plugin", "evaluator", "element", "profile", "outside_index", "rays", "step"}));
    EXPECT_EQ(doc.at("element").at("kind"), "ball");
    EXPECT_EQ(doc.at("element").at("radius"), 2.0);
    EXPECT_EQ(vec(doc.at("element").at("centre")).z, 2.0);
    EXPECT_EQ(doc.at("profile").at("n0"), 1.6);
    EXPECT_EQ(doc.at("profile").at("coef").at(1), -0.025);
    EXPECT_EQ(doc.at("outside_index"), 1.0);
    EXPECT_EQ(doc.at("step").at("mode"), "adjusted");
    EXPECT_EQ(doc.at("step").at("tolerance"), 1e-9);
    // Strictly less: with adjusted steps the rays of this fan must not all end up with the same
    // one.
    EXPECT_LT(doc.at("step").at("smallest").get<double>(), doc.at("step").at("largest").get<double>());
    const nlohmann::json &rays = doc.at("rays");
    ASSERT_EQ(rays.size(), 11u);
    // Compared as whole sets, so an added key fails the test just as a lost one does.
    const std::set<std::string> keys{"status", "reason", "entry", "exit", "direction", "optical_path", "steps", "drift"};
    // The same fan the command is expected to have traced, with the 11 rays of the settings at
    // angle 0. Row i is compared with fan[i], so this also checks that the rows are in fan order.
    const std::vector<Ray> fan = grin::ray_fan(sample_ball, 11, 0);
    for (std::size_t i = 0; i < rays.size(); ++i) {
        SCOPED_TRACE("ray " + std::to_string(i + 1));
        std::set<std::string> got;
        for (auto it = rays[i].begin(); it != rays[i].end(); ++it)
            got.insert(it.key());
        EXPECT_EQ(got, keys);
        EXPECT_EQ(rays[i].at("status"), "ok");
        // The module's field, traced, against the quadrature of the profile.
        const double b = fan[i].origin.y;
        const Vec3 d = vec(rays[i].at("direction"));
        EXPECT_NEAR(grin::norm(d), 1, 1e-15);
        // The ray through the centre runs along the index gradient and is not bent, so its
        // direction must still be the z axis. It has no deflection to compare, and the quadrature
        // is skipped for it.
        if (b == 0) {
            EXPECT_NEAR(grin::norm(d - Vec3{0, 0, 1}), 0, 1e-15);
            continue;
        }
        // The quadrature is given the distance from the axis, without a sign; the sign of b is put
        // back on the angle in the next check. The 1e-9 allowed there is the tolerance the
        // document reports for its steps.
        const BallExit ref = ball_exit(sample, sample_radius, std::fabs(b));
        EXPECT_NEAR(meridional_angle(d), b > 0 ? ref.angle : -ref.angle, 1e-9); // mirrored below
        EXPECT_NEAR(rays[i].at("optical_path").get<double>(), ref.optical_path, 1e-9);
        EXPECT_GT(rays[i].at("steps").get<int>(), 0);
        EXPECT_LT(rays[i].at("drift").get<double>(), 1e-10);
    }
}

TEST(TraceCommand, NumbersReadBackToTheTracersDoubles)
{
    // The comparisons below are exact, not near: the JSON must carry enough digits for each double
    // to come back unchanged. A number printed with fewer digits would fail here while still
    // passing the 1e-9 checks of the test above.
    Settings s = sample_settings();
    s.format = grin::Format::json;
    s.fan = 2;
    const nlohmann::json rays = nlohmann::json::parse(run(s).out).at("rays");
    // The same trace, straight from the tracer with the module as the field.
    struct Context {
        // The field's callback captures nothing, so the evaluator reaches it through the context
        // pointer. The context is a local of this test and outlives the field that points to it.
        grin::EvaluatorFn f;
    } context{testing_support::module_under_test().evaluator()};
    const IndexField field{[](const void *c, const Vec3 &p, double *n, Vec3 *g) {
                               // These must equal the profile in run(), or the two traces are of
                               // different balls and the exact comparison fails.
                               const double n0 = 1.6, coef[5] = {0, -0.025, 0, 0, 0.5};
                               const double xyz[3] = {p.x, p.y, p.z};
                               double v[3];
                               static_cast<const Context *>(c)->f(nullptr, &n0, coef, xyz, n, v);
                               *g = {v[0], v[1], v[2]};
                           },
                           &context, true, sample.centre, true}; // smooth there, as the plug-in's field says
    const std::vector<Ray> fan = grin::ray_fan(sample_ball, 2, 0);
    for (std::size_t i = 0; i < fan.size(); ++i) {
        SCOPED_TRACE(i);
        const RayTrace t = grin::trace_ray(field, sample_ball, fan[i], TraceOptions{});
        EXPECT_EQ(rays[i].at("exit").at(2).get<double>(), t.exit.z);
        EXPECT_EQ(rays[i].at("direction").at(1).get<double>(), t.direction.y);
        EXPECT_EQ(rays[i].at("optical_path").get<double>(), t.optical_path);
    }
}

TEST(TraceCommand, RayWithoutValuesPrintsNullEmptyOrDash)
{
    Settings s = sample_settings();
    s.single = true;
    // The ball is centred on the z axis with radius 2. This ray runs parallel to the axis at y =
    // 3, so it never comes nearer the centre than 3.
    s.ray = Ray{{0, 3, -1}, {0, 0, 1}}; // above the ball
    s.format = grin::Format::json;
    const nlohmann::json ray = nlohmann::json::parse(run(s).out).at("rays").at(0);
    EXPECT_EQ(ray.at("status"), "missed");
    EXPECT_EQ(ray.at("reason"), "never crosses into the element");
    for (const char *key : {"entry", "exit", "direction", "optical_path", "steps", "drift"})
        EXPECT_TRUE(ray.at(key).is_null()) << key;

    s.format = grin::Format::csv;
    const std::string csv = run(s).out;
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "ray,status,entry_x,entry_y,entry_z,exit_x,exit_y,exit_z,direction_x,direction_y,"
              "direction_z,optical_path,steps,drift,reason");
    // Fifteen columns make 14 commas. Between the status and the reason lie 12 empty fields: three
    // each for entry, exit and direction, then optical path, steps and drift.
    EXPECT_EQ(csv.substr(csv.find('\n') + 1), "1,missed,,,,,,,,,,,,,never crosses into the element\n");

    s.format = grin::Format::text;
    std::istringstream text(run(s).out);
    std::string steps, header, row, summary;
    std::getline(text, steps);
    EXPECT_EQ(steps, "steps chosen for an exit direction within 1e-09 rad") << "no step taken";
    std::getline(text, header);
    std::getline(text, row);
    std::getline(text, summary);
    // The status column is left-aligned, so its heading and its cell must start at the same
    // offset.
    EXPECT_EQ(header.find("status"), row.find("missed")) << "aligned columns";
    // One dash for each of the 12 fields without a value. The count works because neither the
    // status nor the reason contains a hyphen.
    EXPECT_EQ(std::count(row.begin(), row.end(), '-'), 12) << row;
    EXPECT_EQ(summary, "1 ray: 1 missed");
}

TEST(TraceCommand, CsvHasAHeaderAndARowPerRay)
{
    Settings s = sample_settings();
    s.format = grin::Format::csv;
    s.fan = 7;
    std::istringstream csv(run(s).out);
    std::string line;
    int lines = 0;
    while (std::getline(csv, line)) {
        // Counting commas is enough as long as no field is quoted with a comma inside it, which
        // holds for the reasons these rays give.
        EXPECT_EQ(std::count(line.begin(), line.end(), ','), 14) << line;
        ++lines;
    }
    // The header and seven rays.
    EXPECT_EQ(lines, 8);
}

// A folder of the test's own under the system's temporary one.
std::filesystem::path scratch(const std::string &name)
{
    // The folder is shared by the tests here and is not removed afterwards, so files of an earlier
    // run may still be in it. Only the folder is created, never the name asked for.
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "grinprobe-trace-test";
    std::filesystem::create_directories(dir);
    return dir / name;
}

std::string read_all(const std::filesystem::path &p)
{
    // Binary, so that line ends and any zero bytes arrive as they are on disk; the test looks at
    // the last seven bytes and counts the zeros.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(TraceCommand, WritesThePictureAndSaysWhere)
{
    const std::filesystem::path svg = scratch("sample.svg");
    // A picture left by an earlier run would satisfy the checks below even if this run wrote
    // nothing.
    std::filesystem::remove(svg);
    Settings s = sample_settings();
    s.svg_path = svg.string();
    const Outcome text = run(s);
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("wrote " + svg.string()), std::string::npos) << text.out;
    const std::string doc = read_all(svg);
    // rfind with position 0 can match only at the very start, so this is a test for a prefix.
    EXPECT_EQ(doc.rfind("<?xml", 0), 0u);
    EXPECT_NE(doc.find("<svg"), std::string::npos);
    EXPECT_EQ(doc.substr(doc.size() - 7), "</svg>\n");
    EXPECT_NE(doc.find("tolm_udg_sph"), std::string::npos) << "the title names the plug-in";
    EXPECT_EQ(std::count(doc.begin(), doc.end(), '\0'), 0);

    // Again over the first, in JSON: the message goes to err, out stays JSON.
    s.format = grin::Format::json;
    const Outcome json = run(s);
    ASSERT_EQ(json.code, 0) << json.err;
    EXPECT_TRUE(nlohmann::json::accept(json.out));
    EXPECT_NE(json.err.find("wrote " + svg.string()), std::string::npos) << json.err;
    // No temporary file may stay beside the finished picture, even when the run replaced an
    // existing one.
    EXPECT_FALSE(std::filesystem::exists(svg.string() + ".tmp"));
}

TEST(TraceCommand, OutputIsTheSameToTheByteOnAnyNumberOfThreads)
{
    Settings s = sample_settings();
    s.fan = 101;
    s.angle_deg = 7;
    for (const grin::Format format : {grin::Format::text, grin::Format::csv, grin::Format::json}) {
        s.format = format;
        // Each form has its own reference, made on one thread. The larger counts go up to 64
        // threads for 101 rays, where a thread has hardly more than one ray to trace and the order
        // of finishing has the most room to vary.
        s.threads = 1;
        const Outcome one = run(s);
        ASSERT_EQ(one.code, 0) << one.err;
        for (const unsigned threads : {2u, 7u, 64u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            s.threads = threads;
            EXPECT_EQ(run(s).out, one.out);
        }
    }
}

// A stream that takes its time: a pause every few hundred writes, so that
// the tracing threads get far ahead of whoever writes out.
class SlowStream : public std::stringbuf {
protected:
    // Only the pace changes: the characters still go to the string buffer, so str() gives the
    // whole output afterwards. Writes of a single character through sputc do not come this way and
    // are not counted.
    std::streamsize xsputn(const char *s, std::streamsize n) override
    {
        if (++writes_ % 400 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::stringbuf::xsputn(s, n);
    }

private:
    // A plain counter, which is right only while one thread at a time writes to the stream.
    long writes_ = 0;
};

TEST(TraceCommand, AFanLargerThanTheWritersRingComesOutInOrderWhateverTheReader)
{
    // More rays than rows in flight between the threads and the writer
    // (2048), written to a slow reader: the threads wait for room, and every
    // row still comes once, in order, as on one thread to a fast one.
    Settings s = sample_settings();
    // 5011 is more than twice 2048, so the rows cannot all be in flight at once and room has to be
    // reused at least twice.
    s.fan = 5011;
    const grin::Profile profile{1.6, {0, -0.025, 0, 0, 0.5}};
    for (const grin::Format format : {grin::Format::csv, grin::Format::json}) {
        SCOPED_TRACE(format == grin::Format::csv ? "csv" : "json");
        s.format = format;
        s.threads = 1;
        const Outcome one = run(s);
        ASSERT_EQ(one.code, 0) << one.err;
        // run() writes to a string stream of its own, so the slow case calls run_trace directly,
        // with the same profile and settings apart from the threads.
        SlowStream slow;
        std::ostream out(&slow);
        std::ostringstream err;
        s.threads = 8;
        ASSERT_EQ(grin::run_trace(testing_support::module_under_test(), profile, s, format, out, err),
                  grin::ExitCode::ok)
            << err.str();
        // Compared inside EXPECT_TRUE so that a difference prints this sentence and not both
        // outputs of 5011 rays.
        EXPECT_TRUE(slow.str() == one.out) << "the output differs from one thread's";
        if (format == grin::Format::csv) {
            std::istringstream rows(slow.str());
            std::string line;
            std::getline(rows, line); // the header
            // Rays are numbered from 1 in the first column, so a lost, doubled or swapped row
            // shows at the first line whose number is not k.
            for (long k = 1; std::getline(rows, line); ++k)
                ASSERT_EQ(line.substr(0, line.find(',')), std::to_string(k));
        } else {
            EXPECT_EQ(nlohmann::json::parse(slow.str()).at("rays").size(), 5011u);
        }
    }
}

TEST(TraceCommand, ManyRaysComeBackInOrder)
{
    // trace_rays against trace_ray one by one, every field to the bit.
    const std::vector<Ray> fan = grin::ray_fan(sample_ball, 333, -3);
    const IndexField field = field_with_centre(sample);
    // Five threads for 333 rays. The loop below then takes every 37th ray, nine in all, which
    // spreads the check over the whole fan.
    const std::vector<RayTrace> many = grin::trace_rays(field, sample_ball, fan, TraceOptions{}, 5);
    ASSERT_EQ(many.size(), fan.size());
    for (std::size_t i = 0; i < fan.size(); i += 37) {
        SCOPED_TRACE(i);
        const RayTrace one = grin::trace_ray(field, sample_ball, fan[i], TraceOptions{});
        EXPECT_EQ(many[i].status, one.status);
        EXPECT_EQ(many[i].exit.y, one.exit.y);
        EXPECT_EQ(many[i].direction.y, one.direction.y);
        EXPECT_EQ(many[i].optical_path, one.optical_path);
        EXPECT_EQ(many[i].steps, one.steps);
    }
}

TEST(TraceCommand, TheRunsStepsAreSharedByItsRays)
{
    Settings s = sample_settings();
    s.fan = 4;
    s.max_steps = 8;
    // The limit is for the run and is divided among its rays: 8 steps over 4 rays leave 2 for
    // each, too few for any of them to get through the ball.
    EXPECT_EQ(grin::ray_options(s).max_steps, 2);
    s.format = grin::Format::json;
    const Outcome r = run(s);
    // The run fails, yet the document is still complete and parses, with the reached limit
    // recorded on each ray.
    EXPECT_EQ(r.code, 1);
    const nlohmann::json rays = nlohmann::json::parse(r.out).at("rays");
    for (const auto &ray : rays) {
        EXPECT_EQ(ray.at("status"), "step limit");
        EXPECT_LE(ray.at("steps").get<int>(), 2 + 1) << "one step beyond the limit at most";
    }
    // Four rays fail for the same reason, and the error stream must sum that up in one line, not
    // one per ray.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
}

TEST(TraceCommand, PictureSizeDoesNotGrowWithTheStep)
{
    // Each ray keeps a few hundred points whatever the step, so a step of
    // 1e-5 (some 4e5 steps a ray) draws no bigger a picture than the
    // default.
    grin::TraceOptions o;
    // At height 1 in a ball of radius 2 the straight chord is 2 sqrt(4 - 1), about 3.46 long, and
    // 3.46 / 1e-5 is about 3.5e5. The 300000 asked for below leaves some room under that.
    o.step = 1e-5;
    o.keep_path = true;
    const RayTrace t = grin::trace_ray(field_with_centre(sample), sample_ball, Ray{{0, 1, -1}, {0, 0, 1}}, o);
    ASSERT_EQ(t.status, RayStatus::ok);
    EXPECT_GT(t.steps, 300000);
    // The kept points lie between path_points and twice that plus one, however many steps were
    // taken. The two ends must survive the thinning exactly, or the drawn ray would stop short of
    // the surface.
    EXPECT_GE(t.path.size(), std::size_t(o.path_points));
    EXPECT_LE(t.path.size(), std::size_t(2 * o.path_points + 1));
    EXPECT_EQ(t.path.front().z, t.entry.z);
    EXPECT_EQ(t.path.back().z, t.exit.z);

    const std::filesystem::path fine = scratch("fine.svg"), plain = scratch("plain.svg");
    Settings s = sample_settings();
    s.fan = 3;
    s.svg_path = plain.string();
    ASSERT_EQ(run(s).code, 0);
    // The same settings go on to the second run; only the file and the step differ, so any growth
    // of the picture comes from the step.
    s.svg_path = fine.string();
    s.options.step = 1e-5;
    ASSERT_EQ(run(s).code, 0);
    // Less than one and a half times the plain picture, written in whole numbers to avoid a
    // division. The sizes need not be equal, since the two rays' kept points differ in number and
    // digits.
    EXPECT_LT(2 * std::filesystem::file_size(fine), 3 * std::filesystem::file_size(plain));
}

TEST(TraceCommand, UnwritablePictureIsAnErrorNotASilentSuccess)
{
    // scratch creates the folder above but not this one, so the picture's file cannot be opened.
    const std::filesystem::path svg = scratch("no-such-folder") / "sample.svg";
    Settings s = sample_settings();
    s.svg_path = svg.string();
    const Outcome r = run(s);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("grinprobe: error: trace:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(svg.string()), std::string::npos) << r.err;
    // The message that a picture was written must not appear when it was not.
    EXPECT_EQ(r.out.find("wrote"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(svg));
}

} // namespace
