// The reference the tracer's tests judge it by: the orbit quadrature of a
// spherically symmetric ball, against itself at more nodes and against the
// chord of a homogeneous ball.
#include <gtest/gtest.h>

#include <cmath>

#include "ball_quadrature.h"
#include "trace_support.h"

namespace {


using testing_support::Profile;
using testing_support::Sweep;
using testing_support::ball;
using testing_support::ball_sweep;
using testing_support::pi;
using testing_support::sample;
using testing_support::sample_radius;

TEST(Quadrature, AgreesWithItselfAtMoreNodes)
{
    // The reference must be far better than the 1e-9 it judges.
    for (const double b : {0.3, 1.2, 1.98}) {
        const Sweep a = ball_sweep(sample, sample_radius, b, 64);
        const Sweep c = ball_sweep(sample, sample_radius, b, 96);
        EXPECT_NEAR(a.theta, c.theta, 1e-14) << "b = " << b;
        EXPECT_NEAR(a.optical_path, c.optical_path, 1e-14) << "b = " << b;
    }
}

TEST(Quadrature, HomogeneousBallGivesTheChord)
{
    // n constant: theta = pi - 2 psi, path n 2R cos(psi), sin(psi) = b / (n R).
    const Profile glass{1.5, {0, 0, 0, 0}, {0, 0, 0}};
    for (const double b : {0.5, 1.5}) {
        const double psi = std::asin(b / (1.5 * 2));
        const Sweep s = ball_sweep(glass, 2, b);
        EXPECT_NEAR(s.theta, pi - 2 * psi, 1e-14);
        EXPECT_NEAR(s.optical_path, 1.5 * 4 * std::cos(psi), 1e-14);
    }
}

} // namespace
