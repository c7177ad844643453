// The profile, evaluated through the loaded module: exact bits at chosen
// points, and the symmetries it must have at many random ones.
#include <array>
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "module_under_test.h"

namespace {

using testing_support::bits;
using testing_support::describe;
using testing_support::evaluate;
using testing_support::Eval;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Expected bits are worked out by tests/reference/profile_reference.py,
// which writes the profile out independently in its stated operation order.
struct ProfileCase {
    const char *what;
    double n0;
    double coef[5];   // a1, a2, a3, a4, k
    double xyz[3];
    double n;         // exact; NaN means any NaN
    double ngradn[3]; // exact, signed zeros included; NaN means any NaN
};

constexpr ProfileCase profile_cases[] = {
    // Worked examples: centre (0, 0, 10), r = 5, n ~ 1.55, vector ~ (0.0093, 0.0124, 0).
    {"linear term, r = 5", 1.5, {0.01, 0, 0, 0, 0.1}, {3, 4, 10},
     0x1.8cccccccccccdp+0, {0x1.30be0ded288cfp-7, 0x1.9652bd3c36114p-7, 0x0p+0}},
    // Centre (0, 0, -2) below the origin; the zero components are 0 * negative.
    {"negative curvature", 1.6, {0, -0.01, 0, 0, -0.5}, {0, 0, 0},
     0x1.8f5c28f5c28f6p+0, {-0x0p+0, -0x0p+0, -0x1.ff2e48e8a71dfp-5}},
    // r = 1: n = 5, n' = 10, vector (0, 0, -50), all exact.
    {"unit coefficients", 1, {1, 1, 1, 1, 1}, {0, 0, 0},
     0x1.4p+2, {0x0p+0, 0x0p+0, -0x1.9p+5}},
    // n' = 0: each component is a unit-vector component times +0.
    {"constant profile", 1.5, {0, 0, 0, 0, 0.25}, {1, 2, 3},
     0x1.8p+0, {0x0p+0, 0x0p+0, -0x0p+0}},

    // Every term non-zero: these bits differ from a fused multiply-add,
    // from Horner's scheme and (the second) from multiplying by 1/r.
    {"all terms, ball lens", 1.6, {0.0031, -0.025, 0.0013, -0.00041, 0.5}, {0.3, -0.7, 1.1},
     0x1.91fb73c5f3f0dp+0, {-0x1.5bb7243245b16p-6, 0x1.95aaff8ffbf9ap-5, 0x1.04c95b25b4451p-4}},
    {"all terms, below the centre", 1.6, {0.0031, -0.025, 0.0013, -0.00041, 0.5}, {-1.3, -0.2, 0.45},
     0x1.81c4c262587d9p+0, {0x1.7bba97f005069p-4, 0x1.d35bceb141432p-7, 0x1.c4c0f03bb7391p-4}},

    // At the centre r = 0: every term but n0 vanishes, the unit vector is 0/0.
    {"point at the centre", 1.5, {0.1, 0.2, 0.3, 0.4, 0.25}, {0, 0, 4},
     0x1.8p+0, {nan, nan, nan}},
    {"constant profile at the centre", 1.5, {0, 0, 0, 0, 0.25}, {0, 0, 4},
     0x1.8p+0, {nan, nan, nan}},

    // k = +-0 puts the centre at infinity: r = inf, the unit vector has inf/inf.
    {"zero curvature, positive terms", 1.5, {0.1, 0.2, 0.3, 0.4, 0.0}, {1, 2, 3},
     inf, {nan, nan, nan}},
    {"negative zero curvature", 1.5, {0.1, 0.2, 0.3, 0.4, -0.0}, {1, 2, 3},
     inf, {nan, nan, nan}},
    {"zero curvature, 0 * inf in n", 1.5, {0.01, 0, 0, 0, 0.0}, {0, 0, 0},
     nan, {nan, nan, nan}},
    {"zero curvature, inf - inf in n", 1.5, {0.1, -0.2, 0.3, 0.4, 0.0}, {1, 2, 3},
     nan, {nan, nan, nan}},
};

void expect_same(double expected, double actual, const char *name)
{
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << name << " = " << describe(actual) << ", expected NaN";
    } else {
        EXPECT_EQ(bits(expected), bits(actual))
            << name << " = " << describe(actual) << ", expected " << describe(expected);
    }
}

TEST(Profile, GivesTheSpecifiedBits)
{
    for (const ProfileCase &c : profile_cases) {
        SCOPED_TRACE(c.what);
        const Eval e = evaluate(c.n0, c.coef, c.xyz);
        expect_same(c.n, e.n, "n");
        expect_same(c.ngradn[0], e.ngradn[0], "ngradn.x");
        expect_same(c.ngradn[1], e.ngradn[1], "ngradn.y");
        expect_same(c.ngradn[2], e.ngradn[2], "ngradn.z");
    }
}

// Random profiles and points, reproducible from the seed.
struct RandomSample {
    double n0;
    double coef[5];
    double xyz[3];
};

class RandomProfiles : public ::testing::Test {
protected:
    std::mt19937_64 rng{20261222};

    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

    RandomSample sample()
    {
        RandomSample s;
        s.n0 = uniform(1.3, 2.0);
        s.coef[0] = uniform(-0.05, 0.05);
        s.coef[1] = uniform(-0.05, 0.05);
        s.coef[2] = uniform(-0.001, 0.001);
        s.coef[3] = uniform(-0.0001, 0.0001);
        s.coef[4] = uniform(0.1, 1.0) * (uniform(0, 1) < 0.5 ? -1 : 1);
        for (double &v : s.xyz)
            v = uniform(-3, 3);
        return s;
    }

    static constexpr int samples = 2000;
};

// Mirroring in the planes x = 0 and y = 0, and swapping x with y, keep the
// distance to the centre bit for bit, so the index is the same bits and the
// vector is the mirrored vector, exactly.
TEST_F(RandomProfiles, MirrorImagesGetTheSameIndexAndMirroredVector)
{
    for (int i = 0; i < samples; ++i) {
        const RandomSample s = sample();
        SCOPED_TRACE(i);
        const double x = s.xyz[0], y = s.xyz[1], z = s.xyz[2];
        const Eval e = evaluate(s.n0, s.coef, s.xyz);

        const double mx[3] = {-x, y, z}, my[3] = {x, -y, z}, sw[3] = {y, x, z};
        const Eval ex = evaluate(s.n0, s.coef, mx);
        const Eval ey = evaluate(s.n0, s.coef, my);
        const Eval es = evaluate(s.n0, s.coef, sw);
        for (const Eval *m : {&ex, &ey, &es})
            ASSERT_EQ(bits(e.n), bits(m->n));
        ASSERT_EQ(bits(-e.ngradn[0]), bits(ex.ngradn[0]));
        ASSERT_EQ(bits(e.ngradn[1]), bits(ex.ngradn[1]));
        ASSERT_EQ(bits(-e.ngradn[1]), bits(ey.ngradn[1]));
        ASSERT_EQ(bits(e.ngradn[0]), bits(es.ngradn[1]));
        ASSERT_EQ(bits(e.ngradn[1]), bits(es.ngradn[0]));
        ASSERT_EQ(bits(e.ngradn[2]), bits(es.ngradn[2]));
    }
}

// Any point at the same distance (here: rotated about the centre) gets the
// same index up to rounding, and a vector of the same length along its own
// radius.
TEST_F(RandomProfiles, SameDistanceGivesSameIndexAlongOwnRadius)
{
    for (int i = 0; i < samples; ++i) {
        const RandomSample s = sample();
        SCOPED_TRACE(i);
        const double zc = 1 / s.coef[4];
        const double d[3] = {s.xyz[0], s.xyz[1], s.xyz[2] - zc};
        // Rotate the offset from the centre about the y axis, then the z axis.
        const double a = uniform(0, 6.283185307179586), b = uniform(0, 6.283185307179586);
        const double t[3] = {std::cos(a) * d[0] + std::sin(a) * d[2], d[1],
                             -std::sin(a) * d[0] + std::cos(a) * d[2]};
        const double q[3] = {std::cos(b) * t[0] - std::sin(b) * t[1],
                             std::sin(b) * t[0] + std::cos(b) * t[1], t[2] + zc};
        const double qd[3] = {q[0], q[1], q[2] - zc};

        const Eval e = evaluate(s.n0, s.coef, s.xyz);
        const Eval f = evaluate(s.n0, s.coef, q);
        EXPECT_NEAR(e.n, f.n, 1e-13 * (s.n0 + std::fabs(e.n)));

        const double le = std::hypot(e.ngradn[0], e.ngradn[1], e.ngradn[2]);
        const double lf = std::hypot(f.ngradn[0], f.ngradn[1], f.ngradn[2]);
        EXPECT_NEAR(le, lf, 1e-12 * le + 1e-300);
        // f's vector is parallel to its own offset from the centre.
        const double lq = std::hypot(qd[0], qd[1], qd[2]);
        const double cross[3] = {f.ngradn[1] * qd[2] - f.ngradn[2] * qd[1],
                                 f.ngradn[2] * qd[0] - f.ngradn[0] * qd[2],
                                 f.ngradn[0] * qd[1] - f.ngradn[1] * qd[0]};
        EXPECT_LE(std::hypot(cross[0], cross[1], cross[2]), 1e-13 * lf * lq + 1e-300);
    }
}

// n0 is an input of its own: changing it shifts n by the same amount and
// changes the vector only through the factor n.
TEST_F(RandomProfiles, ConstantTermShiftsIndexAndScalesVectorThroughN)
{
    for (int i = 0; i < samples; ++i) {
        const RandomSample s = sample();
        SCOPED_TRACE(i);
        const double shift = uniform(-0.2, 0.2);
        const Eval e = evaluate(s.n0, s.coef, s.xyz);
        const Eval f = evaluate(s.n0 + shift, s.coef, s.xyz);
        EXPECT_NEAR(f.n - e.n, shift, 4e-15 * (s.n0 + std::fabs(e.n)));
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(f.ngradn[j] / f.n, e.ngradn[j] / e.n, 1e-14 * std::fabs(e.ngradn[j] / e.n) + 1e-300);
    }
}

// The vector is half the gradient of n^2: compare with central differences.
TEST_F(RandomProfiles, VectorIsHalfTheGradientOfNSquared)
{
    const double h = 1e-5;
    for (int i = 0; i < samples; ++i) {
        const RandomSample s = sample();
        SCOPED_TRACE(i);
        const Eval e = evaluate(s.n0, s.coef, s.xyz);
        for (int j = 0; j < 3; ++j) {
            double lo[3] = {s.xyz[0], s.xyz[1], s.xyz[2]}, hi[3] = {s.xyz[0], s.xyz[1], s.xyz[2]};
            lo[j] -= h;
            hi[j] += h;
            const double nl = evaluate(s.n0, s.coef, lo).n, nh = evaluate(s.n0, s.coef, hi).n;
            const double half_grad = (nh * nh - nl * nl) / (4 * h);
            EXPECT_NEAR(e.ngradn[j], half_grad, 1e-7 * (1 + e.n * e.n)) << "component " << j;
        }
    }
}

// With a1..a4 = 0 the index is n0 everywhere and the vector is zero away
// from the centre.
TEST_F(RandomProfiles, ConstantProfileIsFlat)
{
    for (int i = 0; i < samples; ++i) {
        RandomSample s = sample();
        SCOPED_TRACE(i);
        s.coef[0] = s.coef[1] = s.coef[2] = s.coef[3] = 0;
        const Eval e = evaluate(s.n0, s.coef, s.xyz);
        ASSERT_EQ(bits(s.n0), bits(e.n));
        for (double g : e.ngradn)
            ASSERT_EQ(0.0, g);
    }
}

} // namespace
