// The checks of "grinprobe check" against plug-ins with one fault each,
// built into this program: each fault must fail its check, and only the
// checks it really breaks; a sound plug-in must pass them all, at any scale.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "check.h"

namespace {

// ---- type queries -------------------------------------------------------------

char *tag_ok(char *type)
{
    std::memcpy(type, "GRN", 4);
    return type;
}

char *tag_one_too_many(char *type)
{
    std::memcpy(type, "GRN\0", 5);
    return type;
}

char *tag_without_zero(char *type)
{
    std::memcpy(type, "GRN", 3);
    return type;
}

char *tag_before_buffer(char *type)
{
    type[-1] = 0;
    return tag_ok(type);
}

char *tag_reads_buffer(char *type)
{
    const char first = type[0];
    tag_ok(type);
    type[3] = first == 0 ? 0 : 1;
    return type;
}

// ---- evaluators -----------------------------------------------------------------
//
// The sound profile: n = n0 + a1 |p|^2 / L^2 with L = coef[4], so that
// n grad n = n 2 a1 p / L^2.  It varies over the length L, so a box of
// half-width L is its natural scale.

double index_at(const double *n0, const double *coef, const double *p)
{
    const double L = coef[4];
    return *n0 + coef[0] * (p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) / (L * L);
}

void sound(void *, const double *n0, const double *coef, const double *p, double *n, double *g)
{
    const double L = coef[4];
    const double index = index_at(n0, coef, p);
    *n = index;
    for (int i = 0; i < 3; ++i)
        g[i] = index * 2 * coef[0] * p[i] / (L * L);
}

void constant(void *, const double *n0, const double *, const double *, double *n, double *g)
{
    *n = *n0;
    g[0] = g[1] = g[2] = 0;
}

void missing_factor_n(void *, const double *n0, const double *coef, const double *p, double *n, double *g)
{
    const double L = coef[4];
    *n = index_at(n0, coef, p);
    for (int i = 0; i < 3; ++i)
        g[i] = 2 * coef[0] * p[i] / (L * L);
}

// The vector off by a relative 1e-5 (caught) or 1e-8 (within the tolerance).
void off_by_1e5(void *r, const double *n0, const double *coef, const double *p, double *n, double *g)
{
    sound(r, n0, coef, p, n, g);
    for (int i = 0; i < 3; ++i)
        g[i] *= 1 + 1e-5;
}

void off_by_1e8(void *r, const double *n0, const double *coef, const double *p, double *n, double *g)
{
    sound(r, n0, coef, p, n, g);
    for (int i = 0; i < 3; ++i)
        g[i] *= 1 + 1e-8;
}

void nan_vector(void *r, const double *n0, const double *coef, const double *p, double *n, double *g)
{
    sound(r, n0, coef, p, n, g);
    g[1] = NAN;
}

// Reads through the reserved argument when it is not null.
void reads_reserved(void *r, const double *n0, const double *coef, const double *p, double *n, double *g)
{
    sound(r, n0, coef, p, n, g);
    if (r)
        *n += 0 * *static_cast<volatile const unsigned char *>(r);
}

// Gives other bits when the reserved argument is not null, touching nothing.
void depends_on_reserved(void *r, const double *n0, const double *coef, const double *p, double *n, double *g)
{
    sound(r, n0, coef, p, n, g);
    if (r)
        *n = std::nextafter(*n, 10.0);
}

void writes_past_vector(void *r, const double *n0, const double *coef, const double *p, double *n, double *g)
{
    sound(r, n0, coef, p, n, g);
    g[3] = 0;
}

void writes_before_n(void *r, const double *n0, const double *coef, const double *p, double *n, double *g)
{
    sound(r, n0, coef, p, n, g);
    n[-1] = 0;
}

void skips_last_component(void *, const double *n0, const double *coef, const double *p, double *n, double *g)
{
    double whole[3];
    sound(nullptr, n0, coef, p, n, whole);
    g[0] = whole[0];
    g[1] = whole[1];
}

void changes_its_point(void *r, const double *n0, const double *coef, const double *p, double *n, double *g)
{
    sound(r, n0, coef, p, n, g);
    const_cast<double *>(p)[0] = 0;
}

// Every other call, on any thread, flips the last bit of n.
std::atomic<unsigned> calls{0};
void flips_every_other_call(void *r, const double *n0, const double *coef, const double *p, double *n, double *g)
{
    sound(r, n0, coef, p, n, g);
    if (calls.fetch_add(1) % 2)
        *n = std::nextafter(*n, 10.0);
}

// Other bits on any thread but the one that loaded it: repeatable alone.
const std::thread::id loading_thread = std::this_thread::get_id();
void differs_on_other_threads(void *r, const double *n0, const double *coef, const double *p, double *n, double *g)
{
    sound(r, n0, coef, p, n, g);
    if (std::this_thread::get_id() != loading_thread)
        *n = std::nextafter(*n, 10.0);
}

// ---- the table ------------------------------------------------------------------

struct Case {
    const char *what;              // names the row
    grin::TypeQueryFn type_query;  // the plug-in under test ...
    grin::EvaluatorFn evaluator;
    double scale;                  // L of the profile and half-width of the box
    const char *failing;           // the checks that must fail, comma-separated
};

const Case cases[] = {
    // sound plug-ins pass everything, from micrometres to kilometres
    {"sound", tag_ok, sound, 1, ""},
    {"sound, tiny", tag_ok, sound, 1e-3, ""},
    {"sound, huge", tag_ok, sound, 1e3, ""},
    {"constant index: a zero vector", tag_ok, constant, 1, ""},
    {"off by 1e-8", tag_ok, off_by_1e8, 1, ""},
    // the gradient
    {"missing the factor n", tag_ok, missing_factor_n, 1, "gradient"},
    {"missing the factor n, tiny", tag_ok, missing_factor_n, 1e-3, "gradient"},
    {"missing the factor n, huge", tag_ok, missing_factor_n, 1e3, "gradient"},
    {"off by 1e-5", tag_ok, off_by_1e5, 1, "gradient"},
    {"NaN component", tag_ok, nan_vector, 1, "gradient"},
    // the reserved argument
    {"reads the reserved argument", tag_ok, reads_reserved, 1, "reserved"},
    {"depends on the reserved argument", tag_ok, depends_on_reserved, 1, "reserved"},
    // what is written
    {"type tag of five bytes", tag_one_too_many, sound, 1, "type-query"},
    {"type tag without its zero", tag_without_zero, sound, 1, "type-query"},
    {"type query writes before its buffer", tag_before_buffer, sound, 1, "type-query"},
    {"type query reads its buffer", tag_reads_buffer, sound, 1, "type-query"},
    {"writes a fourth component", tag_ok, writes_past_vector, 1, "outputs"},
    {"writes before n", tag_ok, writes_before_n, 1, "outputs"},
    // (what it leaves is whatever the host's storage held: no n grad n either)
    {"skips the z component", tag_ok, skips_last_component, 1, "gradient,outputs"},
    {"changes its input point", tag_ok, changes_its_point, 1, "outputs"},
    // state and threads
    {"keeps state between calls", tag_ok, flips_every_other_call, 1, "repeat,reserved,threads"},
    {"differs on other threads", tag_ok, differs_on_other_threads, 1, "threads"},
};

std::set<std::string> split(const std::string &list)
{
    std::set<std::string> names;
    for (std::size_t start = 0, end; start < list.size(); start = end + 1) {
        end = std::min(list.find(',', start), list.size());
        names.insert(list.substr(start, end - start));
    }
    return names;
}

TEST(Checks, EachFaultFailsItsOwnChecksOnly)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const grin::CheckTarget target{c.type_query, c.evaluator, 1.5, {0.1, 0, 0, 0, c.scale}};
        grin::CheckSettings settings;
        settings.box = {-c.scale, -c.scale, -c.scale, c.scale, c.scale, c.scale};
        settings.points = 300;
        const std::vector<grin::CheckResult> results = grin::run_checks(target, settings);

        const std::set<std::string> want = split(c.failing);
        std::set<std::string> names, failed;
        for (const grin::CheckResult &r : results) {
            names.insert(r.name);
            if (!r.passed)
                failed.insert(r.name);
            EXPECT_FALSE(r.detail.empty()) << r.name;
            if (r.passed != (want.count(r.name) == 0))
                ADD_FAILURE() << r.name << (r.passed ? " passed" : " failed") << ": " << r.detail;
        }
        EXPECT_EQ((std::set<std::string>{"gradient", "repeat", "reserved", "type-query", "outputs", "threads"}),
                  names);
    }
}

TEST(Checks, GradientReportsTheWorstPointInTheBox)
{
    const grin::CheckTarget target{tag_ok, missing_factor_n, 1.5, {0.1, 0, 0, 0, 1}};
    grin::CheckSettings settings;
    settings.box = {0.5, -1, 2, 1.5, 1, 3};
    const grin::CheckResult gradient = grin::run_checks(target, settings).front();
    ASSERT_EQ("gradient", gradient.name);
    ASSERT_TRUE(gradient.has_worst);
    // Without the factor n the vector is 1/n of the true one: relative error
    // 1 - 1/n at each point, so the worst point is where n is largest, and
    // no point can be worse than the far corner, where
    // n = 1.5 + 0.1 (1.5^2 + 1 + 3^2) = 2.725.
    const auto &p = gradient.worst_point;
    const double n = 1.5 + 0.1 * (p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    EXPECT_NEAR(1 - 1 / n, gradient.worst_error, 1e-6);
    EXPECT_LE(gradient.worst_error, 1 - 1 / 2.725 + 1e-6);
    EXPECT_GT(gradient.worst_error, 0.6) << "1000 points come near the corner";
    for (int i = 0; i < 3; ++i) {
        EXPECT_LE(settings.box[i], p[i]);
        EXPECT_GE(settings.box[i + 3], p[i]);
    }
}

TEST(RandomPoints, AreSeededAndFillTheBox)
{
    const std::array<double, 6> box = {-1, 10, 100, 1, 20, 101};
    const auto a = grin::random_points(box, 2000, 7);
    EXPECT_EQ(a, grin::random_points(box, 2000, 7));
    EXPECT_NE(a, grin::random_points(box, 2000, 8));
    for (int i = 0; i < 3; ++i) {
        double lo = box[i + 3], hi = box[i], sum = 0;
        for (const auto &p : a) {
            lo = std::min(lo, p[i]);
            hi = std::max(hi, p[i]);
            sum += p[i];
        }
        const double width = box[i + 3] - box[i];
        EXPECT_LE(box[i], lo);
        EXPECT_GE(box[i + 3], hi);
        // 2000 uniform draws reach within 1% of each end, and average near the middle.
        EXPECT_LT(lo, box[i] + 0.01 * width);
        EXPECT_GT(hi, box[i + 3] - 0.01 * width);
        EXPECT_NEAR(0.5 * (box[i] + box[i + 3]), sum / 2000, 0.05 * width);
    }
}

} // namespace
