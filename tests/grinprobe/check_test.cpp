// The checks of "grinprobe check" against plug-ins with one fault each,
// built into this program: each fault must fail its check, and only the
// checks it really breaks; a sound plug-in must pass them all, at any scale.
#include <algorithm>
#include <atomic>
#include <cstdint>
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

// The index itself: zero, subnormal and negative, each with the vector that
// belongs to it, so that only the index check has cause to fail.
void zero_index(void *, const double *, const double *, const double *, double *n, double *g)
{
    *n = 0;
    g[0] = g[1] = g[2] = 0;
}

void subnormal_index(void *, const double *, const double *, const double *, double *n, double *g)
{
    *n = 0x1p-1030;
    g[0] = g[1] = g[2] = 0;
}

void negative_index(void *r, const double *n0, const double *coef, const double *p, double *n, double *g)
{
    sound(r, n0, coef, p, n, g); // n grad n keeps its sign when n changes its
    *n = -*n;
}

// Below 1 is a note, not a fault: n = n0 - 0.9 with the sound vector's shape.
void below_one(void *r, const double *n0, const double *coef, const double *p, double *n, double *g)
{
    const double less = *n0 - 0.9;
    sound(r, &less, coef, p, n, g);
}

// The floating-point state: flush-to-zero left set, an exception unmasked.
std::uint32_t mxcsr()
{
    std::uint32_t v;
    asm volatile("stmxcsr %0" : "=m"(v));
    return v;
}

void set_mxcsr(std::uint32_t v) { asm volatile("ldmxcsr %0" : : "m"(v)); }

void sets_ftz(void *r, const double *n0, const double *coef, const double *p, double *n, double *g)
{
    sound(r, n0, coef, p, n, g);
    set_mxcsr(mxcsr() | 1u << 15);
}

void unmasks_overflow(void *r, const double *n0, const double *coef, const double *p, double *n, double *g)
{
    sound(r, n0, coef, p, n, g);
    set_mxcsr(mxcsr() & ~(1u << 10));
}

// The spherical profile about c = (0, 0, 1/k), as a host's real plug-in has it:
// n = n0 + a1 r + a2 r^2 + a3 r^3 + a4 r^4, n grad n = n n'(r) (p - c) / r.
void sphere(void *, const double *n0, const double *coef, const double *p, double *n, double *g)
{
    const double d[3] = {p[0], p[1], p[2] - 1 / coef[4]};
    const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double index = *n0 + r * (coef[0] + r * (coef[1] + r * (coef[2] + r * coef[3])));
    const double slope = coef[0] + r * (2 * coef[1] + r * (3 * coef[2] + r * 4 * coef[3]));
    *n = index;
    for (int i = 0; i < 3; ++i)
        g[i] = index * slope * d[i] / r;
}

void sphere_off_by_1e4(void *reserved, const double *n0, const double *coef, const double *p, double *n, double *g)
{
    sphere(reserved, n0, coef, p, n, g);
    for (int i = 0; i < 3; ++i)
        g[i] *= 1 + 1e-4;
}

#if defined(__i386__) || defined(__x86_64__)
// The x87 control word, which 32-bit hosts' own code computes with (and
// mingw-w64's libm on 64-bit Windows): the precision control switched
// between double and extended.
void switches_x87_precision(void *r, const double *n0, const double *coef, const double *p, double *n, double *g)
{
    sound(r, n0, coef, p, n, g);
    std::uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    cw = static_cast<std::uint16_t>(cw ^ 0x100); // PC 11 (extended) <-> 10 (double)
    asm volatile("fldcw %0" : : "m"(cw));
}
#endif

// ---- the table ------------------------------------------------------------------

struct Case {
    const char *what;              // names the row
    grin::TypeQueryFn type_query;  // the plug-in under test ...
    grin::EvaluatorFn evaluator;
    double scale;                  // L of the profile and half-width of the box
    const char *failing;           // the checks that must fail, comma-separated
    const char *says = "";         // words the first failing check's detail must hold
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
    {"reads the reserved argument", tag_ok, reads_reserved, 1, "reserved", "read or wrote through its reserved"},
    {"depends on the reserved argument", tag_ok, depends_on_reserved, 1, "reserved", "depends on the reserved"},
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
    // (reserved cannot judge a plug-in that differs from itself, and says so)
    {"keeps state between calls", tag_ok, flips_every_other_call, 1, "repeat,reserved,threads",
     "results differ between identical calls"},
    {"differs on other threads", tag_ok, differs_on_other_threads, 1, "threads"},
    // the index: named as what it is, not as a non-finite result
    {"zero index", tag_ok, zero_index, 1, "index", "is zero"},
    {"subnormal index", tag_ok, subnormal_index, 1, "index", "is subnormal"},
    {"negative index", tag_ok, negative_index, 1, "index", "is negative"},
    {"index below 1", tag_ok, below_one, 1, ""},
    // the floating-point state it leaves
    {"leaves flush-to-zero set", tag_ok, sets_ftz, 1, "fp-env", "flush-to-zero (FTZ) set"},
    {"unmasks overflow", tag_ok, unmasks_overflow, 1, "fp-env", "SSE overflow exceptions unmasked"},
#if defined(__i386__) || defined(__x86_64__)
    {"switches the x87 precision", tag_ok, switches_x87_precision, 1, "fp-env", "x87 precision changed from "},
#endif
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
        const std::uint32_t state_before = mxcsr() & ~0x3fu;
        const grin::CheckTarget target{c.type_query, c.evaluator, {1.5, {0.1, 0, 0, 0, c.scale}}};
        grin::CheckSettings settings;
        settings.box = {-c.scale, -c.scale, -c.scale, c.scale, c.scale, c.scale};
        settings.points = 300;
        const std::vector<grin::CheckResult> results = grin::run_checks(target, settings);

        const std::set<std::string> want = split(c.failing);
        std::set<std::string> names, failed;
        bool first_failure = true;
        for (const grin::CheckResult &r : results) {
            names.insert(r.name);
            if (!r.passed)
                failed.insert(r.name);
            if (!r.passed && first_failure) {
                first_failure = false;
                EXPECT_NE(std::string::npos, r.detail.find(c.says)) << r.name << ": " << r.detail;
            }
            EXPECT_FALSE(r.detail.empty()) << r.name;
            if (r.passed != (want.count(r.name) == 0))
                ADD_FAILURE() << r.name << (r.passed ? " passed" : " failed") << ": " << r.detail;
        }
        std::set<std::string> all = {"gradient", "index",   "repeat",  "reserved",
                                     "type-query", "outputs", "threads", "fp-env"};
#if defined(_WIN32) && defined(__i386__)
        all.insert("calling");
#endif
        EXPECT_EQ(all, names);
        // The run leaves the floating-point state as it found it.
        EXPECT_EQ(state_before, mxcsr() & ~0x3fu);
    }
}

// A box 20 wide about a centre 1000 or 2500 from the origin, with a profile
// whose gradient vanishes on a sphere of radius sqrt(125) inside it: the
// step must suit the distance from the centre, not the coordinates' size,
// for the sound profile to pass, and still catch a vector 1e-4 off.
TEST(Checks, GradientStepFollowsTheProfileFarFromTheOrigin)
{
    struct Row {
        const char *what;
        grin::EvaluatorFn evaluator;
        double zc;   // the profile's centre and the box's, on the z axis
        bool passes; // the gradient check
    };
    const Row rows[] = {
        {"sound, 1000 from the origin", sphere, 1000, true},
        {"sound, 2500 from the origin", sphere, 2500, true},
        {"off by 1e-4, 1000 from the origin", sphere_off_by_1e4, 1000, false},
        {"off by 1e-4, 2500 from the origin", sphere_off_by_1e4, 2500, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const grin::CheckTarget target{tag_ok, row.evaluator, {1.6, {0, -0.00025, 0, 0.000001, 1 / row.zc}}};
        grin::CheckSettings settings;
        settings.box = {-10, -10, row.zc - 10, 10, 10, row.zc + 10};
        settings.points = 1000;
        for (const grin::CheckResult &r : grin::run_checks(target, settings)) {
            if (r.name == "gradient") {
                EXPECT_EQ(row.passes, r.passed) << r.detail;
            }
        }
    }
}

TEST(Checks, GradientReportsTheWorstPointInTheBox)
{
    const grin::CheckTarget target{tag_ok, missing_factor_n, {1.5, {0.1, 0, 0, 0, 1}}};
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
