// The fit's numerics, run in-process through the real module: known
// quartics come back from their own data, the classic laws give the
// continuous least-squares optimum (worked out here by Gauss-Legendre
// quadrature and exact moments), and held terms stay exactly as given.
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fit.h"
#include "fit_command.h"
#include "fit_support.h"
#include "gauss_legendre.h"

namespace {

using testing_support::Fitted;
using testing_support::held;
using testing_support::run_fit;

double quartic(const std::array<double, 5> &a, double r)
{
    return a[0] + r * (a[1] + r * (a[2] + r * (a[3] + r * a[4])));
}

// ---- exact recovery ------------------------------------------------------------

struct Quartic {
    const char *name;
    std::array<double, 5> terms; // n0, a1..a4
    double k;
};

const Quartic quartics[] = {
    {"the sample lens", {1.6, 0, -0.025, 0, 0}, 0.5},
    {"every term, centre below the origin", {1.5, 0.03, -0.02, 0.004, -0.0007}, -0.25},
    {"steep, centre close above", {2.0, -0.3, 0.1, -0.02, 0.001}, 2.0},
    {"gentle, centre far below", {1.45, 0.01, 0.002, -0.001, 0.0001}, -0.1},
};

TEST(FitRecovery, QuarticDataGiveTheirTermsBackFromRadii)
{
    for (const Quartic &q : quartics) {
        SCOPED_TRACE(q.name);
        {
            std::ofstream file("fit-radial.csv", std::ios::binary);
            file << "r,n\n";
            for (int i = 0; i <= 60; ++i) {
                const double r = 3.0 * i / 60;
                char line[80];
                std::snprintf(line, sizeof line, "%.17g,%.17g\n", r, quartic(q.terms, r));
                file << line;
            }
        }
        grin::FitSettings s;
        s.data_path = "fit-radial.csv";
        s.k = q.k;
        const Fitted f = run_fit(s);
        ASSERT_EQ(grin::ExitCode::ok, f.code) << f.err;
        for (int j = 0; j < 5; ++j)
            EXPECT_NEAR(q.terms[j], f.terms()[j], 1e-10) << grin::term_names[j];
        EXPECT_EQ(q.k, f.json["profile"]["coef"][4].get<double>());
        EXPECT_EQ(61, f.json["points"].get<int>());
    }
}

TEST(FitRecovery, QuarticDataGiveTheirTermsBackFromPointsAboutTheCentre)
{
    for (const Quartic &q : quartics) {
        SCOPED_TRACE(q.name);
        const double zc = 1 / q.k;
        {
            // Points on a spiral about the centre (0, 0, 1/k), r up to 3.
            std::ofstream file("fit-points.csv", std::ios::binary);
            file << "x,y,z,n\n";
            for (int i = 0; i < 200; ++i) {
                const double r = 3.0 * (i + 0.5) / 200, polar = 0.37 * i, azimuth = 2.1 * i;
                const double x = r * std::sin(polar) * std::cos(azimuth), y = r * std::sin(polar) * std::sin(azimuth);
                const double z = zc + r * std::cos(polar);
                const double dz = z - zc, rr = std::sqrt(x * x + y * y + dz * dz);
                char line[120];
                std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g,%.17g\n", x, y, z, quartic(q.terms, rr));
                file << line;
            }
        }
        grin::FitSettings s;
        s.data_path = "fit-points.csv";
        s.k = q.k;
        const Fitted f = run_fit(s);
        ASSERT_EQ(grin::ExitCode::ok, f.code) << f.err;
        for (int j = 0; j < 5; ++j)
            EXPECT_NEAR(q.terms[j], f.terms()[j], 1e-10) << grin::term_names[j];
    }
}

// Many more points than one block of the factorisation holds, with weights.
TEST(FitRecovery, AHundredThousandWeightedPointsGiveTheTermsBack)
{
    const std::array<double, 5> a = {1.52, -0.004, -0.03, 0.002, 0.0009};
    grin::ProfileFit fit(grin::HeldTerms{}, 2.5);
    for (int i = 0; i < 100000; ++i) {
        const double r = 2.5 * ((i * 7919) % 100000) / 99999.0;
        fit.add(r, quartic(a, r), 1 + (i % 3));
    }
    EXPECT_EQ(100000u, fit.points());
    const grin::FitResult result = fit.solve();
    for (int j = 0; j < 5; ++j)
        EXPECT_NEAR(a[j], result.terms[j], 1e-11) << grin::term_names[j];
}

// ---- the laws against their continuous optimum -----------------------------------

// Gauss-Legendre nodes and weights on [0, 1]: exact for polynomials of
// degree below 2 * count, and for the smooth laws accurate to rounding.
struct Quadrature {
    std::vector<double> u, w;
};

Quadrature gauss_legendre(int count)
{
    Quadrature q;
    testing_support::gauss_legendre_on_unit(count, q.u, q.w);
    return q;
}

// The terms minimising the integral over [0, R] of (n(r) - law(r))^2, the
// held ones at their values: in u = r / R the normal equations are
// sum_j G_ij c_j = b_i over the free i, j, with the exact moments
// G_ij = integral_0^1 u^(i+j) du = 1 / (i + j + 1) and b_i the law's moment
// less the held terms' part; then a_j = c_j / R^j.
std::array<double, 5> continuous_optimum(grin::Law law, double radius, double outside, const grin::HeldTerms &h)
{
    const Quadrature q = gauss_legendre(48);
    std::array<double, 5> c{};
    std::vector<int> free;
    for (int j = 0; j < 5; ++j) {
        if (h.held[j])
            c[j] = h.value[j] * std::pow(radius, j);
        else
            free.push_back(j);
    }
    const std::size_t m = free.size();
    std::vector<std::vector<double>> a(m, std::vector<double>(m + 1));
    for (std::size_t row = 0; row < m; ++row) {
        const int i = free[row];
        double b = 0;
        for (std::size_t k = 0; k < q.u.size(); ++k) {
            const double u = q.u[k];
            const double wanted = law == grin::Law::luneburg ? outside * std::sqrt(2 - u * u) : 2 * outside / (1 + u * u);
            b += q.w[k] * std::pow(u, i) * wanted;
        }
        for (int j = 0; j < 5; ++j)
            if (h.held[j])
                b -= c[j] / (i + j + 1);
        for (std::size_t col = 0; col < m; ++col)
            a[row][col] = 1.0 / (i + free[col] + 1);
        a[row][m] = b;
    }
    // Gaussian elimination with partial pivoting.
    for (std::size_t col = 0; col < m; ++col) {
        std::size_t pivot = col;
        for (std::size_t row = col + 1; row < m; ++row)
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col]))
                pivot = row;
        std::swap(a[col], a[pivot]);
        for (std::size_t row = col + 1; row < m; ++row) {
            const double f = a[row][col] / a[col][col];
            for (std::size_t k = col; k <= m; ++k)
                a[row][k] -= f * a[col][k];
        }
    }
    for (std::size_t row = m; row-- > 0;) {
        double v = a[row][m];
        for (std::size_t col = row + 1; col < m; ++col)
            v -= a[row][col] * c[free[col]];
        c[free[row]] = v / a[row][row];
    }
    std::array<double, 5> terms{};
    for (int j = 0; j < 5; ++j)
        terms[j] = h.held[j] ? h.value[j] : c[j] / std::pow(radius, j);
    return terms;
}

TEST(FitLaws, TheFitIsTheContinuousLeastSquaresOptimum)
{
    struct Row {
        const char *name;
        grin::Law law;
        double radius, outside;
        grin::HeldTerms held;
    };
    const Row rows[] = {
        {"Luneburg, every term", grin::Law::luneburg, 2, 1, {}},
        {"Luneburg, even", grin::Law::luneburg, 2, 1, held({{1, 0}, {3, 0}})},
        {"Luneburg in water, small, even", grin::Law::luneburg, 0.5, 1.33, held({{1, 0}, {3, 0}})},
        {"fisheye, every term", grin::Law::fisheye, 2, 1, {}},
        {"fisheye, even", grin::Law::fisheye, 2, 1, held({{1, 0}, {3, 0}})},
        {"fisheye, n0 held off its optimum", grin::Law::fisheye, 3, 1.2, held({{0, 2.5}})},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        grin::FitSettings s;
        s.law = row.law;
        s.radius = row.radius;
        s.outside = row.outside;
        s.k = 1 / row.radius;
        s.held = row.held;
        const Fitted f = run_fit(s);
        ASSERT_EQ(grin::ExitCode::ok, f.code) << f.err;
        const std::array<double, 5> optimum = continuous_optimum(row.law, row.radius, row.outside, row.held);
        // Compared in u = r / R, where each term contributes up to its size.
        for (int j = 0; j < 5; ++j)
            EXPECT_NEAR(optimum[j] * std::pow(row.radius, j), f.terms()[j] * std::pow(row.radius, j), 1e-7)
                << grin::term_names[j];
        EXPECT_EQ(1001, f.json["points"].get<int>());
    }
}

TEST(FitLaws, HeldTermsAreExactlyTheGivenValues)
{
    grin::FitSettings s;
    s.law = grin::Law::luneburg;
    s.radius = 2;
    s.k = 0.5;
    s.held = held({{0, 0x1.6a09e667f3bcdp+0}, {1, 0}, {3, -0x1.0624dd2f1a9fcp-10}});
    const Fitted f = run_fit(s);
    ASSERT_EQ(grin::ExitCode::ok, f.code) << f.err;
    EXPECT_EQ(0x1.6a09e667f3bcdp+0, f.terms()[0]);
    EXPECT_EQ(0.0, f.terms()[1]);
    EXPECT_FALSE(std::signbit(f.terms()[1]));
    EXPECT_EQ(-0x1.0624dd2f1a9fcp-10, f.terms()[3]);
}

} // namespace
