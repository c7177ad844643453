// The floating-point environment: subnormal numbers are neither flushed nor
// treated as zero, and the evaluator neither reads nor changes the host's
// settings.  It runs in whatever rounding mode and flush mode the host has
// set, and leaves them, the x87 control word and the SSE control register
// as it found them.
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "module_under_test.h"

namespace {

using testing_support::bits;
using testing_support::describe;
using testing_support::Eval;
using testing_support::evaluate;
using testing_support::module_under_test;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

#if defined(__i386__) || defined(__x86_64__)
#define FPENV_X86 1
// The control half of MXCSR: DAZ (bit 6), the exception masks, the rounding
// control and FTZ (bit 15).  Bits 0-5 are the sticky exception flags, which
// the arithmetic itself raises.
constexpr std::uint32_t mxcsr_control_bits = 0xffc0;
constexpr std::uint32_t mxcsr_daz = 1u << 6;
constexpr std::uint32_t mxcsr_ftz = 1u << 15;

std::uint32_t read_mxcsr()
{
    std::uint32_t value;
    asm volatile("stmxcsr %0" : "=m"(value));
    return value;
}
void write_mxcsr(std::uint32_t value) { asm volatile("ldmxcsr %0" : : "m"(value)); }

std::uint16_t read_x87_control()
{
    std::uint16_t value;
    asm volatile("fnstcw %0" : "=m"(value));
    return value;
}
void write_x87_control(std::uint16_t value) { asm volatile("fldcw %0" : : "m"(value)); }
#else
#define FPENV_X86 0
#endif

// Everything of the environment a call could change behind the host's back.
struct Controls {
    int rounding;           // fegetround()
    std::uint32_t mxcsr;    // MXCSR & mxcsr_control_bits, x86 only
    std::uint16_t x87;      // the x87 control word, x86 only

    static Controls now()
    {
        Controls c{std::fegetround(), 0, 0};
#if FPENV_X86
        c.mxcsr = read_mxcsr() & mxcsr_control_bits;
        c.x87 = read_x87_control();
#endif
        return c;
    }
    bool operator==(const Controls &o) const
    {
        return rounding == o.rounding && mxcsr == o.mxcsr && x87 == o.x87;
    }
};

std::string show(const Controls &c)
{
    char text[96];
    std::snprintf(text, sizeof text, "rounding %#x, MXCSR control %#06x, x87 control %#06x",
                  static_cast<unsigned>(c.rounding), static_cast<unsigned>(c.mxcsr),
                  static_cast<unsigned>(c.x87));
    return text;
}

// Puts the whole environment back however a test leaves it.
class RestoresEnvironment {
public:
    RestoresEnvironment()
    {
        std::fegetenv(&env_);
#if FPENV_X86
        mxcsr_ = read_mxcsr();
        x87_ = read_x87_control();
#endif
    }
    ~RestoresEnvironment()
    {
        std::fesetenv(&env_);
#if FPENV_X86
        write_mxcsr(mxcsr_);
        write_x87_control(x87_);
#endif
    }
    RestoresEnvironment(const RestoresEnvironment &) = delete;
    RestoresEnvironment &operator=(const RestoresEnvironment &) = delete;

private:
    std::fenv_t env_;
#if FPENV_X86
    std::uint32_t mxcsr_ = 0;
    std::uint16_t x87_ = 0;
#endif
};

struct Inputs {
    double n0;
    double coef[5]; // a1, a2, a3, a4, k
    double xyz[3];
};

void expect_bits(const Eval &expected, const Eval &actual)
{
    const char *names[] = {"n", "ngradn.x", "ngradn.y", "ngradn.z"};
    const double want[] = {expected.n, expected.ngradn[0], expected.ngradn[1], expected.ngradn[2]};
    const double got[] = {actual.n, actual.ngradn[0], actual.ngradn[1], actual.ngradn[2]};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bits(want[i]), bits(got[i]))
            << names[i] << " = " << describe(got[i]) << ", expected " << describe(want[i]);
}

// ---- Subnormal numbers, in the default environment ---------------------------

struct SubnormalCase {
    const char *what;
    Inputs in;
    Eval expected; // exact bits, signed zeros included
};

// Each row is worked out by hand from the operation order; comments give the
// steps that touch the subnormal range (below 0x1p-1022; the smallest
// subnormal is 0x1p-1074).
constexpr SubnormalCase subnormal_cases[] = {
    // k = 1, point (0, 0, 0): r = 1.  n = n0 + 0 + 0 + 0 + 0 keeps n0; a
    // host-side "denormals are zero" would give 0.  n' = 0, so the vector is
    // (+0, +0, -1 * +0).
    {"a subnormal constant term is kept", {0x1p-1070, {0, 0, 0, 0, 1}, {0, 0, 0}},
     {0x1p-1070, {0x0p+0, 0x0p+0, -0x0p+0}}},
    // k = 1, point (0, 0, 1.5): dz = 0.5, r = 0.5, unit vector (0, 0, 1).
    // n = 0x1.8p-536 * 0.5 = 0x1.8p-537 and n' = a1, so s = n n' = 2.25 *
    // 2^-1073 = 4.5 * 2^-1074: half-way between two subnormals, rounded to
    // the even one, 4 * 2^-1074.  Flushing would give 0; no rounding 0x1.2p-1072.
    {"a product rounds to the nearest even subnormal",
     {0, {0x1.8p-536, 0, 0, 0, 1}, {0, 0, 1.5}},
     {0x1.8p-537, {0x0p+0, 0x0p+0, 0x1p-1072}}},
    // k = 1, point (2^-1070, 0, 1.5): x*x underflows to 0, so r = 0.5, and
    // ux = 2^-1070 / 0.5 = 2^-1069, still subnormal.  n = 0.5, n' = 1,
    // s = 0.5, ngradn.x = 2^-1069 * 0.5 = 2^-1070.
    {"a subnormal coordinate reaches the vector",
     {0, {1, 0, 0, 0, 1}, {0x1p-1070, 0, 1.5}},
     {0.5, {0x1p-1070, 0x0p+0, 0.5}}},
    // k = 1, point (0x1.8p-1072, 0, 5): dz = 4, x*x underflows to 0, r = 4.
    // ux = 6 * 2^-1074 / 4 = 1.5 * 2^-1074, rounded to even: 2^-1073.
    // n = 2^100 + 4 rounds to 2^100, n' = 1, s = 2^100, and ngradn.x =
    // 2^-1073 * 2^100 = 2^-973: a normal result that shows the subnormal
    // rounding (0x1.8p-974 without it, 0 with flushing).
    {"a subnormal quotient rounds, then scales back to normal",
     {0x1p+100, {1, 0, 0, 0, 1}, {0x1.8p-1072, 0, 5}},
     {0x1p+100, {0x1p-973, 0x0p+0, 0x1p+100}}},
};

TEST(Subnormals, AreNeitherFlushedNorTreatedAsZero)
{
    for (const SubnormalCase &c : subnormal_cases) {
        SCOPED_TRACE(c.what);
        expect_bits(c.expected, evaluate(c.in.n0, c.in.coef, c.in.xyz));
    }
}

// ---- The host's settings: used as they are, left as they were ---------------

// Inputs that raise every exception the arithmetic can: 0/0 at the centre,
// 1/0 at zero curvature, NaN and infinity passing through, overflow,
// underflow and inexact results.
constexpr Inputs awkward_inputs[] = {
    {1.5, {0.1, 0.2, 0.3, 0.4, 0.25}, {0, 0, 4}},
    {1.5, {0.1, 0.2, 0.3, 0.4, 0.0}, {1, 2, 3}},
    {nan, {nan, 0, 0, 0, 1}, {nan, 0, 0}},
    {1.5, {inf, -inf, 0, 0, 1}, {inf, 0, -inf}},
    {1.5, {0x1p+1000, 0x1p+1000, 0, 0, 1}, {0x1p+600, 0, 0}},
    {0x1p-1074, {0x1p-1074, 0, 0, 0, 0x1p-1074}, {0x1p-1074, 0x1p-1074, 0x1p-1074}},
    {1.6, {0.0031, -0.025, 0.0013, -0.00041, 0.5}, {0.3, -0.7, 1.1}},
};

// With k = 1 and the point at the origin, r = 1 and the unit vector is
// (+0, +0, -1) exactly in every rounding mode, and n' = a1; so n = n0 + a1
// is the one rounded operation, and the vector is (+0 * s, +0 * s, -s) with
// s = n * a1 exact.
constexpr double tiny = 0x1p-60;

struct HostSetting {
    const char *what;
    int rounding;          // FE_TONEAREST, FE_UPWARD, ...
    std::uint32_t mxcsr;   // FTZ / DAZ bits to set as well (x86 only)
    std::uint16_t x87_pc;  // x87 precision control to set, 0xffff to leave it
    bool needs_x86;
    Inputs in;
    Eval expected;
};

const HostSetting host_settings[] = {
    // 1 + 2^-60 is within half an ulp of 1.
    {"round to nearest", FE_TONEAREST, 0, 0xffff, false,
     {1, {tiny, 0, 0, 0, 1}, {0, 0, 0}}, {1, {0x0p+0, 0x0p+0, -0x1p-60}}},
    {"round to nearest, below 1", FE_TONEAREST, 0, 0xffff, false,
     {1, {-tiny, 0, 0, 0, 1}, {0, 0, 0}}, {1, {-0x0p+0, -0x0p+0, 0x1p-60}}},
    // Rounded up to the next double, 1 + 2^-52.
    {"round upward", FE_UPWARD, 0, 0xffff, false,
     {1, {tiny, 0, 0, 0, 1}, {0, 0, 0}},
     {0x1.0000000000001p+0, {0x0p+0, 0x0p+0, -0x1.0000000000001p-60}}},
    // 1 - 2^-60 rounded down (or toward zero) to the next double below 1, 1 - 2^-53.
    {"round downward", FE_DOWNWARD, 0, 0xffff, false,
     {1, {-tiny, 0, 0, 0, 1}, {0, 0, 0}},
     {0x1.fffffffffffffp-1, {-0x0p+0, -0x0p+0, 0x1.fffffffffffffp-61}}},
    {"round toward zero", FE_TOWARDZERO, 0, 0xffff, false,
     {1, {-tiny, 0, 0, 0, 1}, {0, 0, 0}},
     {0x1.fffffffffffffp-1, {-0x0p+0, -0x0p+0, 0x1.fffffffffffffp-61}}},
#if FPENV_X86
    // The rounding-to-even row of the subnormal table: with flush-to-zero the
    // tiny s = n n' becomes +0.
    {"flush to zero", FE_TONEAREST, mxcsr_ftz, 0xffff, true,
     {0, {0x1.8p-536, 0, 0, 0, 1}, {0, 0, 1.5}}, {0x1.8p-537, {0x0p+0, 0x0p+0, 0x0p+0}}},
    // The subnormal-coordinate row: with denormals-are-zero x reads as +0.
    {"denormals are zero", FE_TONEAREST, mxcsr_daz, 0xffff, true,
     {0, {1, 0, 0, 0, 1}, {0x1p-1070, 0, 1.5}}, {0.5, {0x0p+0, 0x0p+0, 0.5}}},
    // The x87 unit is not used at all: neither 64-bit nor 24-bit precision
    // control changes a result, and the word stays as the host set it.
    {"x87 at 64-bit precision", FE_TONEAREST, 0, 0x0300, true,
     {1, {tiny, 0, 0, 0, 1}, {0, 0, 0}}, {1, {0x0p+0, 0x0p+0, -0x1p-60}}},
    {"x87 at 24-bit precision, round upward", FE_UPWARD, 0, 0x0000, true,
     {1, {tiny, 0, 0, 0, 1}, {0, 0, 0}},
     {0x1.0000000000001p+0, {0x0p+0, 0x0p+0, -0x1.0000000000001p-60}}},
#endif
};

// Sets the host's side, calls, and reads the settings back before anything
// else runs: no floating-point arithmetic of this test happens in between.
struct Observed {
    Controls before;
    Controls after;
    Eval result;
};

Observed call_under(const HostSetting &s)
{
    const grin::EvaluatorFn eval = module_under_test().evaluator();
    Observed o{};
    std::fesetround(s.rounding);
#if FPENV_X86
    write_mxcsr(read_mxcsr() | s.mxcsr);
    if (s.x87_pc != 0xffff)
        write_x87_control(static_cast<std::uint16_t>((read_x87_control() & ~0x0300u) | s.x87_pc));
#endif
    o.before = Controls::now();
    eval(nullptr, &s.in.n0, s.in.coef, s.in.xyz, &o.result.n, o.result.ngradn);
    for (const Inputs &a : awkward_inputs) {
        Eval scratch;
        eval(nullptr, &a.n0, a.coef, a.xyz, &scratch.n, scratch.ngradn);
    }
    o.after = Controls::now();
    return o;
}

TEST(HostEnvironment, IsUsedAsSetAndLeftAsFound)
{
    for (const HostSetting &s : host_settings) {
        SCOPED_TRACE(s.what);
        Observed o;
        {
            const RestoresEnvironment restore;
            o = call_under(s);
        }
        // The harness itself must have set what the row says.
        ASSERT_EQ(s.rounding, o.before.rounding);
#if FPENV_X86
        ASSERT_EQ(static_cast<std::uint32_t>(s.rounding == FE_UPWARD      ? 0x4000
                                             : s.rounding == FE_DOWNWARD  ? 0x2000
                                             : s.rounding == FE_TOWARDZERO ? 0x6000
                                                                           : 0),
                  o.before.mxcsr & 0x6000u)
            << "SSE rounding control not set by fesetround";
        ASSERT_EQ(s.mxcsr, o.before.mxcsr & (mxcsr_ftz | mxcsr_daz));
#endif
        EXPECT_TRUE(o.before == o.after) << "before: " << show(o.before) << "\nafter:  " << show(o.after);
        expect_bits(s.expected, o.result);
    }
}

TEST(HostEnvironment, ExceptionFlagsAreNeitherClearedNorRaisedByAnExactCall)
{
    // r = 1, n = 5, n' = 10, vector (0, 0, -50): every operation is exact, so
    // the arithmetic raises nothing, and whatever the host had raised stays.
    const Inputs exact = {1, {1, 1, 1, 1, 1}, {0, 0, 0}};
    const grin::EvaluatorFn eval = module_under_test().evaluator();
    const int raised_sets[] = {0, FE_INEXACT, FE_DIVBYZERO | FE_INVALID,
                               FE_DIVBYZERO | FE_INEXACT | FE_INVALID | FE_OVERFLOW | FE_UNDERFLOW};
    for (int raised : raised_sets) {
        SCOPED_TRACE(raised);
        const RestoresEnvironment restore;
        Eval e;
        std::feclearexcept(FE_ALL_EXCEPT);
        if (raised)
            std::feraiseexcept(raised);
        eval(nullptr, &exact.n0, exact.coef, exact.xyz, &e.n, e.ngradn);
        const int after = std::fetestexcept(FE_ALL_EXCEPT);
        EXPECT_EQ(raised, after);
        expect_bits({5, {0x0p+0, 0x0p+0, -50}}, e);
    }
}

} // namespace
