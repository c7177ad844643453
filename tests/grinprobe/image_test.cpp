// The image numerics against results derived another way: the Zernike
// polynomials as Noll tabulates them and their orthogonality by exact
// quadrature; the Airy pattern's dark ring, encircled energy and MTF in
// closed form; Marechal's rule and the on-axis intensity by quadrature of
// the continuous pupil; the defocus that balances spherical aberration.
// The pupils are made up here, as focus would hand them over; then a glass
// ball through the tracer and focus, against exact refraction.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ball_quadrature.h"
#include "bessel.h"
#include "focus.h"
#include "fourier.h"
#include "gauss_legendre.h"
#include "image.h"
#include "image_from_focus.h"
#include "otf.h"
#include "pupil_function.h"
#include "turns.h"
#include "zernike.h"

namespace {

using grin::ImagePupil;
using grin::PupilRay;
using grin::ZernikeOrder;
using Complex = std::complex<double>;

constexpr double pi = 3.14159265358979323846;

// ---- Quadrature over the unit disc, independent of the code under test -------

// Gauss-Legendre nodes and weights on [0, 1], by Newton's method on P_n in
// long double.
struct Rule {
    std::vector<double> x, w;
};

// Worked out in long double, kept in double.
Rule gauss_legendre(int n)
{
    std::vector<long double> x, w;
    testing_support::gauss_legendre_on_unit(n, x, w);
    return {std::vector<double>(x.begin(), x.end()), std::vector<double>(w.begin(), w.end())};
}

// The mean of f over the unit disc: Gauss-Legendre in rho (weight rho),
// the trapezoid rule in theta (exact for trigonometric polynomials below
// `angles` in degree).
Complex disc_mean(const std::function<Complex(double x, double y)> &f, int radii = 48, int angles = 96)
{
    const Rule rule = gauss_legendre(radii);
    Complex sum = 0;
    for (std::size_t i = 0; i < rule.x.size(); ++i)
        for (int k = 0; k < angles; ++k) {
            const double theta = 2 * pi * (k + 0.5) / angles;
            const double rho = rule.x[i];
            sum += rule.w[i] * rho * f(rho * std::cos(theta), rho * std::sin(theta));
        }
    return sum * 2.0 / double(angles); // (1/pi) * 2 pi / angles
}

// ---- Pupils made up here --------------------------------------------------------

// A beam converging to the reference point, sine condition held: the ray
// through pupil point (x, y) travels along (-x k, -y k, sqrt(1 - rho^2 k^2)),
// k = NA / n', and crosses the reference plane at the reference point.
ImagePupil beam(int grid, double na, const std::function<double(double x, double y)> &waves,
                double wavelength_um = 0.5, double image_index = 1)
{
    ImagePupil p;
    p.grid = grid;
    p.na = na;
    p.wavelength_um = wavelength_um;
    p.image_index = image_index;
    p.reference_z = 10;
    const double k = na / image_index;
    for (int j = 0; j < grid; ++j)
        for (int i = 0; i < grid; ++i) {
            const double x = -1 + (2.0 * i + 1) / grid, y = -1 + (2.0 * j + 1) / grid;
            if (x * x + y * y > 1)
                continue;
            PupilRay r;
            r.x = x;
            r.y = y;
            r.waves = waves(x, y);
            r.direction = {-x * k, -y * k, std::sqrt(1 - (x * x + y * y) * k * k)};
            p.rays.push_back(r);
        }
    return p;
}

double nothing(double, double) { return 0; }

grin::ImageOptions quick()
{
    grin::ImageOptions o;
    o.focus_planes = 5;
    o.focus_range = 1;
    return o;
}

// J0 and J1 by their power series, in long double: enough for v <= 20.
double bessel(int order, double v)
{
    long double term = order == 0 ? 1 : v / 2.0L, sum = term;
    for (int k = 1; k < 80; ++k) {
        term *= -(v / 2.0L) * (v / 2.0L) / (k * (long double)(k + order));
        sum += term;
    }
    return static_cast<double>(sum);
}

// ---- Exact phases ------------------------------------------------------------------

TEST(Turns, PhasorMatchesTheLibraryAndIsExactAtQuarterTurns)
{
    const Complex quarter[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int q = -8; q <= 8; ++q) {
        const Complex p = grin::turn_phasor(q / 4.0);
        EXPECT_EQ(p, quarter[(q % 4 + 4) % 4]) << q << " quarter turns";
    }
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> turns(-300, 300);
    double worst = 0;
    for (int i = 0; i < 100000; ++i) {
        const double t = turns(random);
        // The reference reduces t in long double before the library's sin
        // and cos, so only its own last bit differs.
        const long double r = t - std::floor(static_cast<long double>(t) + 0.5L);
        const Complex want(static_cast<double>(std::cos(2 * 3.141592653589793238462643383279L * r)),
                           static_cast<double>(std::sin(2 * 3.141592653589793238462643383279L * r)));
        worst = std::max(worst, std::abs(grin::turn_phasor(t) - want));
    }
    EXPECT_LT(worst, 4e-16);
    EXPECT_EQ(grin::turn_phasor(0x1p60), Complex(1, 0));
}

TEST(Turns, ArcCosineMatchesTheLibraryAcrossItsDomain)
{
    // In units of the last place of the answer.
    double worst = 0;
    for (int i = -1000; i <= 1000; ++i) {
        const double s = i / 1000.0;
        const long double want = std::acos(static_cast<long double>(s));
        const double ulp = std::nextafter(static_cast<double>(want), 4.0) - static_cast<double>(want);
        worst = std::max(worst, static_cast<double>(std::fabs(grin::arc_cos(s) - want)) / ulp);
    }
    EXPECT_LE(worst, 2);
    EXPECT_EQ(grin::arc_cos(1), 0);
    EXPECT_TRUE(std::isnan(grin::arc_cos(1.0000001)));
}

// ---- The transform -----------------------------------------------------------------

TEST(Fourier, SizesAreProductsOfTwoThreeAndFive)
{
    const int cases[][2] = {{1, 1}, {7, 8}, {11, 12}, {13, 15}, {97, 100}, {257, 270}, {1000, 1000}};
    for (const auto &c : cases)
        EXPECT_EQ(grin::fourier_size_at_least(c[0]), c[1]) << c[0];
}

TEST(Fourier, TransformIsTheSumWithPlusSignForEveryRadix)
{
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> value(-1, 1);
    // Radix 4, 2, 3, 5, and the generic one (7, 11).
    for (const int n : {1, 2, 3, 4, 5, 7, 8, 12, 22, 30, 49}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        std::vector<Complex> a(std::size_t(n * n));
        for (Complex &z : a)
            z = {value(random), value(random)};
        std::vector<Complex> b = a;
        grin::SquareFourier(n).transform(b);
        double worst = 0;
        for (int l = 0; l < n; ++l)
            for (int k = 0; k < n; ++k) {
                std::complex<long double> sum = 0;
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i) {
                        const long double phase = 2 * 3.141592653589793238462643383279L * ((i * k + j * l) % n) / n;
                        sum += std::complex<long double>(a[std::size_t(j * n + i)]) *
                               std::complex<long double>(std::cos(phase), std::sin(phase));
                    }
                worst = std::max(worst, std::abs(Complex(sum) - b[std::size_t(l * n + k)]));
            }
        EXPECT_LT(worst, 1e-14 * n * n);
    }
}

// ---- Zernike terms -----------------------------------------------------------------

TEST(Zernike, NollAndFringeNumberTheTermsAsTabulated)
{
    // (j, n, m): Noll (1976), Table I, sin terms with m < 0.
    const int noll[][3] = {{1, 0, 0},   {2, 1, 1},   {3, 1, -1},  {4, 2, 0},   {5, 2, -2},  {6, 2, 2},
                           {7, 3, -1},  {8, 3, 1},   {9, 3, -3},  {10, 3, 3},  {11, 4, 0},  {12, 4, 2},
                           {13, 4, -2}, {14, 4, 4},  {15, 4, -4}, {16, 5, 1},  {17, 5, -1}, {18, 5, 3},
                           {19, 5, -3}, {20, 5, 5},  {21, 5, -5}, {22, 6, 0},  {29, 7, -1}, {36, 7, 7},
                           {37, 8, 0}};
    for (const auto &t : noll) {
        const grin::ZernikeTerm z = grin::zernike_term(ZernikeOrder::noll, t[0]);
        EXPECT_EQ(z.n, t[1]) << "Noll " << t[0];
        EXPECT_EQ(z.m, t[2]) << "Noll " << t[0];
    }
    const int fringe[][3] = {{1, 0, 0},   {2, 1, 1},   {3, 1, -1},  {4, 2, 0},   {5, 2, 2},   {6, 2, -2},
                             {7, 3, 1},   {8, 3, -1},  {9, 4, 0},   {10, 3, 3},  {11, 3, -3}, {12, 4, 2},
                             {14, 5, 1},  {16, 6, 0},  {17, 4, 4},  {25, 8, 0},  {26, 5, 5},  {34, 9, 1},
                             {35, 9, -1}, {36, 10, 0}, {37, 12, 0}};
    for (const auto &t : fringe) {
        const grin::ZernikeTerm z = grin::zernike_term(ZernikeOrder::fringe, t[0]);
        EXPECT_EQ(z.n, t[1]) << "Fringe " << t[0];
        EXPECT_EQ(z.m, t[2]) << "Fringe " << t[0];
    }
}

TEST(Zernike, TermsAreTheTabulatedPolynomials)
{
    struct Case {
        ZernikeOrder order;
        int j;
        std::function<double(double rho, double theta)> closed_form;
    };
    const double s3 = std::sqrt(3.0), s5 = std::sqrt(5.0), s7 = std::sqrt(7.0), s8 = std::sqrt(8.0),
                 s10 = std::sqrt(10.0), s12 = std::sqrt(12.0);
    const Case cases[] = {
        {ZernikeOrder::noll, 4, [&](double r, double) { return s3 * (2 * r * r - 1); }},
        {ZernikeOrder::noll, 5, [&](double r, double t) { return std::sqrt(6.0) * r * r * std::sin(2 * t); }},
        {ZernikeOrder::noll, 7, [&](double r, double t) { return s8 * (3 * r * r * r - 2 * r) * std::sin(t); }},
        {ZernikeOrder::noll, 8, [&](double r, double t) { return s8 * (3 * r * r * r - 2 * r) * std::cos(t); }},
        {ZernikeOrder::noll, 10, [&](double r, double t) { return s8 * r * r * r * std::cos(3 * t); }},
        {ZernikeOrder::noll, 11, [&](double r, double) { return s5 * (6 * std::pow(r, 4) - 6 * r * r + 1); }},
        {ZernikeOrder::noll, 12, [&](double r, double t) { return s10 * (4 * std::pow(r, 4) - 3 * r * r) * std::cos(2 * t); }},
        {ZernikeOrder::noll, 16, [&](double r, double t) {
             return s12 * (10 * std::pow(r, 5) - 12 * std::pow(r, 3) + 3 * r) * std::cos(t); }},
        {ZernikeOrder::noll, 22, [&](double r, double) {
             return s7 * (20 * std::pow(r, 6) - 30 * std::pow(r, 4) + 12 * r * r - 1); }},
        {ZernikeOrder::noll, 37, [&](double r, double) {
             return 3 * (70 * std::pow(r, 8) - 140 * std::pow(r, 6) + 90 * std::pow(r, 4) - 20 * r * r + 1); }},
        {ZernikeOrder::fringe, 9, [&](double r, double) { return 6 * std::pow(r, 4) - 6 * r * r + 1; }},
        {ZernikeOrder::fringe, 11, [&](double r, double t) { return r * r * r * std::sin(3 * t); }},
        {ZernikeOrder::fringe, 16, [&](double r, double) {
             return 20 * std::pow(r, 6) - 30 * std::pow(r, 4) + 12 * r * r - 1; }},
        {ZernikeOrder::fringe, 37, [&](double r, double) {
             return 924 * std::pow(r, 12) - 2772 * std::pow(r, 10) + 3150 * std::pow(r, 8) -
                    1680 * std::pow(r, 6) + 420 * std::pow(r, 4) - 42 * r * r + 1; }},
    };
    for (const Case &c : cases)
        for (const double rho : {0.0, 0.3, 0.71, 1.0})
            for (const double theta : {0.0, 0.4, 2.5, -1.2}) {
                const grin::ZernikeTerm t = grin::zernike_term(c.order, c.j);
                const double got = grin::zernike_value(c.order, t, rho * std::cos(theta), rho * std::sin(theta));
                EXPECT_NEAR(got, c.closed_form(rho, theta), 1e-12)
                    << (c.order == ZernikeOrder::noll ? "Noll " : "Fringe ") << c.j << " at rho " << rho
                    << ", theta " << theta;
            }
}

TEST(Zernike, AllTermsAtOnceAreTheTermsOneByOne)
{
    for (const ZernikeOrder order : {ZernikeOrder::noll, ZernikeOrder::fringe})
        for (const double x : {-0.9, 0.0, 0.37})
            for (const double y : {-0.3, 0.0, 0.6}) {
                double all[37];
                grin::zernike_values(order, x, y, all);
                for (int j = 1; j <= 37; ++j)
                    EXPECT_EQ(all[j - 1], grin::zernike_value(order, grin::zernike_term(order, j), x, y))
                        << j << " at " << x << ", " << y;
            }
}

TEST(Zernike, NollTermsAreOrthonormalAndFringeTermsOrthogonalOverTheDisc)
{
    for (const ZernikeOrder order : {ZernikeOrder::noll, ZernikeOrder::fringe}) {
        double worst = 0;
        for (int j = 1; j <= 37; ++j)
            for (int k = j; k <= 37; ++k) {
                const grin::ZernikeTerm a = grin::zernike_term(order, j), b = grin::zernike_term(order, k);
                const double mean = disc_mean([&](double x, double y) {
                                        return Complex(grin::zernike_value(order, a, x, y) *
                                                       grin::zernike_value(order, b, x, y));
                                    }).real();
                // A Fringe term's mean square is 1/(n+1), halved for m != 0.
                const double norm = order == ZernikeOrder::noll ? 1 : (a.m == 0 ? 1.0 : 0.5) / (a.n + 1);
                worst = std::max(worst, std::fabs(mean - (j == k ? norm : 0)));
            }
        EXPECT_LT(worst, 1e-12) << (order == ZernikeOrder::noll ? "Noll" : "Fringe");
    }
}

TEST(Zernike, FitOfDefocusAndSphericalWrittenOutComesBackExact)
{
    // W = a sqrt3 (2 rho^2 - 1) + b sqrt5 (6 rho^4 - 6 rho^2 + 1)
    //   + c sqrt7 (20 rho^6 - 30 rho^4 + 12 rho^2 - 1) + a tilt, as
    // polynomials in rho, not through the code's terms.
    const double a = 0.37, b = -0.12, c = 0.045, tilt = 0.2;
    const auto waves = [&](double x, double y) {
        const double r2 = x * x + y * y;
        return a * std::sqrt(3.0) * (2 * r2 - 1) + b * std::sqrt(5.0) * (6 * r2 * r2 - 6 * r2 + 1) +
               c * std::sqrt(7.0) * (20 * r2 * r2 * r2 - 30 * r2 * r2 + 12 * r2 - 1) + tilt * 2 * y;
    };
    std::vector<grin::DiscPoint> points;
    std::vector<double> values;
    for (int j = 0; j < 21; ++j)
        for (int i = 0; i < 21; ++i) {
            const double x = -1 + (2.0 * i + 1) / 21, y = -1 + (2.0 * j + 1) / 21;
            if (x * x + y * y <= 1) {
                points.push_back({x, y});
                values.push_back(waves(x, y));
            }
        }
    const grin::ZernikeFit noll = grin::fit_zernike(ZernikeOrder::noll, points, values);
    ASSERT_TRUE(noll.determined);
    for (int j = 1; j <= 37; ++j) {
        const double want = j == 4 ? a : j == 11 ? b : j == 22 ? c : j == 3 ? tilt : 0;
        EXPECT_NEAR(noll.waves[std::size_t(j - 1)], want, 1e-13) << "Noll " << j;
    }
    EXPECT_LT(noll.residual_rms, 1e-13);
    // The same polynomial in the Fringe terms, which are 1 at the rim.
    const grin::ZernikeFit fringe = grin::fit_zernike(ZernikeOrder::fringe, points, values);
    ASSERT_TRUE(fringe.determined);
    for (int j = 1; j <= 37; ++j) {
        const double want = j == 4   ? a * std::sqrt(3.0)
                            : j == 9 ? b * std::sqrt(5.0)
                            : j == 16 ? c * std::sqrt(7.0)
                            : j == 3  ? 2 * tilt
                                      : 0;
        EXPECT_NEAR(fringe.waves[std::size_t(j - 1)], want, 1e-12) << "Fringe " << j;
    }
}

TEST(Zernike, TooFewRaysLeaveTheFitUndetermined)
{
    const int smallest = grin::smallest_zernike_grid(ZernikeOrder::noll);
    EXPECT_GE(smallest, 7); // 37 terms need at least 37 points: 7 x 7 keeps 37
    EXPECT_LE(smallest, 12);
    EXPECT_GE(grin::smallest_zernike_grid(ZernikeOrder::fringe), smallest);
    std::vector<grin::DiscPoint> few{{0, 0}, {0.5, 0}, {0, 0.5}};
    EXPECT_FALSE(grin::fit_zernike(ZernikeOrder::noll, few, {1, 2, 3}).determined);
}

TEST(Zernike, TermsAreNamedAsOpticalEngineersDo)
{
    const std::pair<int, const char *> names[] = {
        {1, "piston"},         {2, "tilt x"},        {3, "tilt y"},          {4, "defocus"},
        {5, "astigmatism 45\u00b0"}, {6, "astigmatism 0\u00b0"}, {7, "coma y"}, {8, "coma x"},
        {9, "trefoil sin"},    {11, "spherical"},    {12, "secondary astigmatism 0\u00b0"},
        {14, "quadrafoil cos"}, {16, "secondary coma x"}, {22, "secondary spherical"},
        {29, "tertiary coma y"}, {37, "tertiary spherical"}};
    for (const auto &n : names) {
        const grin::ZernikeTerm t = grin::zernike_term(ZernikeOrder::noll, n.first);
        EXPECT_EQ(grin::zernike_name(t.n, t.m), n.second) << "Noll " << n.first;
    }
    EXPECT_EQ(grin::zernike_name(12, 0), "quinary spherical");
}

// ---- The image of a perfect pupil: the Airy pattern -----------------------------

TEST(PerfectPupil, StrehlIsOneAndTheFirstDarkRingIsAtTheAiryRadius)
{
    const double na = 0.2, lambda = 0.5;
    for (const int grid : {21, 128}) {
        SCOPED_TRACE("grid " + std::to_string(grid));
        const grin::ImageResult r = grin::analyse_image(beam(grid, na, nothing, lambda), quick());
        ASSERT_EQ(r.sampling.why_not, "");
        EXPECT_GE(r.peak.strehl, 0.999);
        EXPECT_NEAR(r.peak.strehl, 1, 1e-12);
        EXPECT_NEAR(r.peak.x_um, 0, 1e-9);
        EXPECT_NEAR(r.peak.y_um, 0, 1e-9);
        EXPECT_NEAR(r.airy_radius_um, 0.6098349456332522 * lambda / na, 1e-15);

        // The first minimum of |E|^2 along x, by golden section on the
        // field itself between 0.4 and 0.8 lambda / NA.
        const ImagePupil pupil = beam(grid, na, nothing, lambda);
        const grin::PupilResampler resampler(pupil, r.sampling.fft_pupil);
        const grin::PupilFunction p = resampler.resample(std::vector<double>(pupil.rays.size(), 0.0));
        const auto intensity = [&](double x) { return std::norm(grin::field_at(p, x, 0)); };
        double a = 0.4 * lambda / na, b = 0.8 * lambda / na;
        while (b - a > 1e-9) {
            const double c = b - 0.618 * (b - a), d = a + 0.618 * (b - a);
            if (intensity(c) < intensity(d))
                b = d;
            else
                a = c;
        }
        // The pupil is a disc of samples: its edge is sampled, not exact.
        EXPECT_NEAR(a / (lambda / na), 0.6098349456332522, grid == 21 ? 0.006 : 0.002);
        EXPECT_LT(intensity(a), 1e-4);
    }
}

TEST(PerfectPupil, MtfIsTheDiffractionLimitUpToTheCutoff)
{
    const double na = 0.3, lambda = 0.6;
    const grin::ImageResult r = grin::analyse_image(beam(128, na, nothing, lambda), quick());
    ASSERT_EQ(r.sampling.why_not, "");
    EXPECT_NEAR(r.cutoff, 2 * na / (lambda * 1e-3), 1e-9);
    ASSERT_GE(r.mtf.size(), 33u);
    EXPECT_EQ(r.mtf.back().frequency, r.cutoff);
    for (const grin::MtfRow &row : r.mtf) {
        const double s = row.frequency / r.cutoff;
        const double phi = std::acos(s);
        const double limit = 2 / pi * (phi - std::cos(phi) * std::sin(phi));
        EXPECT_NEAR(row.diffraction_limit, limit, 1e-15) << "at " << s << " of the cutoff";
        // The disc's overlap in closed form mends the sampled edge (otf.h).
        EXPECT_NEAR(row.tangential, limit, 1e-12) << "at " << s << " of the cutoff";
        EXPECT_NEAR(row.sagittal, limit, 1e-12) << "at " << s << " of the cutoff";
    }
    EXPECT_NEAR(r.mtf.back().tangential, 0, 1e-12);
}

// 1 - J0(v)^2 - J1(v)^2, the Airy pattern's encircled energy (Rayleigh).
double airy_energy(double v)
{
    const double j0 = bessel(0, v), j1 = bessel(1, v);
    return 1 - j0 * j0 - j1 * j1;
}

// Where airy_energy reaches `fraction`, by bisection (it rises up to the
// first dark ring at 3.83 and beyond to 0.9 at 8.8 steadily enough).
double airy_radius_holding(double fraction)
{
    double a = 0, b = 3.8317;
    if (fraction > airy_energy(b))
        a = b, b = 7.0156; // to the second dark ring
    while (b - a > 1e-13)
        (airy_energy(0.5 * (a + b)) < fraction ? a : b) = 0.5 * (a + b);
    return a;
}

TEST(PerfectPupil, EncircledEnergyIsTheAiryPatternsClosedForm)
{
    // At every radius of the table and on a fine scan to 8 Airy radii, and
    // the radii of 50% and 80% (v = 1.6970 and 3.2024 in closed form).
    struct Case {
        int grid;
        double na, lambda;
    };
    const Case cases[] = {{21, 0.1, 0.5876}, {128, 0.25, 0.55}};
    for (const Case &c : cases) {
        SCOPED_TRACE("grid " + std::to_string(c.grid));
        const ImagePupil pupil = beam(c.grid, c.na, nothing, c.lambda);
        const grin::ImageResult r = grin::analyse_image(pupil, quick());
        ASSERT_EQ(r.sampling.why_not, "");
        const double per_um = 2 * pi * c.na / c.lambda; // v per micrometre
        ASSERT_FALSE(r.encircled.empty());
        EXPECT_EQ(r.encircled.front().fraction, 0);
        for (const grin::EncircledRow &row : r.encircled)
            EXPECT_NEAR(row.fraction, airy_energy(per_um * row.radius_um), 1e-3) << "at " << row.radius_um << " um";
        const grin::PupilResampler resampler(pupil, r.sampling.fft_pupil);
        grin::SquareFourier fourier(r.sampling.nyquist_size);
        const grin::EncircledEnergy energy(
            grin::otf_of(resampler.resample(std::vector<double>(pupil.rays.size(), 0.0)), fourier).otf);
        double worst = 0;
        for (double v = 0; v < 8 * 3.8317; v += 0.03)
            worst = std::max(worst, std::fabs(energy.fraction(v / per_um) - airy_energy(v)));
        EXPECT_LT(worst, 1e-3); // 3.4e-4 measured, the light of the neighbouring windows
        EXPECT_NEAR(r.radius_50_um * per_um / airy_radius_holding(0.5), 1, 2e-3);
        EXPECT_NEAR(r.radius_80_um * per_um / airy_radius_holding(0.8), 1, 2e-3);
    }
}

TEST(Bessel, J1IsItsSeriesNearZeroAndTheLibrarysFarOut)
{
    // The long-double series to v = 20, the C++ library's cylindrical
    // Bessel function beyond (both independent of the code under test).
    for (double v = -20; v <= 20; v += 0.0625)
        EXPECT_NEAR(grin::bessel_j1(v), bessel(1, v), 1e-11) << "at " << v;
    for (double v = 20; v <= 2000; v *= 1.01)
        EXPECT_NEAR(grin::bessel_j1(v), std::cyl_bessel_j(1.0, v), 1e-11) << "at " << v;
    EXPECT_EQ(grin::bessel_j1(0), 0);
}

// ---- Small aberrations ----------------------------------------------------------

TEST(SmallAberration, StrehlFollowsMarechalAndTheContinuousPupil)
{
    // W = sigma Z_j has RMS sigma; Marechal: S ~ exp(-(2 pi sigma)^2).  The
    // on-axis intensity |<exp(2 pi i W)>|^2 by quadrature of the continuous
    // pupil is the exact value at the reference point (the peak lies
    // there for these terms, symmetric through the centre).
    const int terms[] = {4, 6, 11, 12, 22};
    for (const int j : terms)
        for (const double sigma : {0.01, 0.03, 0.05, 0.07}) {
            SCOPED_TRACE("Noll " + std::to_string(j) + ", sigma " + std::to_string(sigma));
            const grin::ZernikeTerm t = grin::zernike_term(ZernikeOrder::noll, j);
            const auto waves = [&](double x, double y) { return sigma * grin::zernike_value(ZernikeOrder::noll, t, x, y); };
            const grin::ImageResult r = grin::analyse_image(beam(64, 0.2, waves), quick());
            ASSERT_EQ(r.sampling.why_not, "");
            const Complex mean = disc_mean([&](double x, double y) {
                const double w = 2 * pi * waves(x, y);
                return Complex(std::cos(w), std::sin(w));
            });
            EXPECT_NEAR(r.peak.strehl, std::norm(mean), 2e-3);
            EXPECT_NEAR(r.peak.strehl, std::exp(-std::pow(2 * pi * sigma, 2)), 0.012);
            EXPECT_NEAR(r.wavefront.rms, sigma, 0.03 * sigma);
        }
}

// The OTF at the shift (sx, sy) of the pupil (twice the frequency over
// the cutoff) by quadrature over the two discs' overlap:
//   (1/pi) int exp(2 pi i (W(p + s/2) - W(p - s/2))) d^2p,
// p across s from -X to X (X = sqrt(1 - |s|^2 / 4); p = X sin theta takes
// the square root at the ends away), q along it to +-(sqrt(1 - p^2) - |s| / 2).
Complex overlap_otf(const std::function<double(double x, double y)> &waves, double sx, double sy)
{
    const double t = std::hypot(sx, sy);
    if (t >= 2)
        return 0;
    const double ex = t > 0 ? sx / t : 1, ey = t > 0 ? sy / t : 0; // along s
    const double big_x = std::sqrt(1 - t * t / 4);
    const Rule rule = gauss_legendre(80);
    Complex sum = 0;
    for (std::size_t i = 0; i < rule.x.size(); ++i) {
        const double theta = pi * (rule.x[i] - 0.5), p = big_x * std::sin(theta);
        const double half = std::sqrt(1 - p * p) - t / 2, dp = pi * big_x * std::cos(theta) * rule.w[i];
        for (std::size_t k = 0; k < rule.x.size(); ++k) {
            const double q = half * (2 * rule.x[k] - 1), dq = 2 * half * rule.w[k];
            const double x = q * ex - p * ey, y = q * ey + p * ex;
            const double w = waves(x + sx / 2, y + sy / 2) - waves(x - sx / 2, y - sy / 2);
            sum += dp * dq * std::polar(1.0, 2 * pi * w);
        }
    }
    return sum / pi;
}

TEST(SmallAberration, MtfIsTheOverlapQuadratureAndNeverAboveTheLimit)
{
    // Defocus, spherical aberration and coma together (RMS 0.094 waves,
    // Strehl ratio near 0.7): tangential and sagittal against the
    // quadrature over the overlap, and never above the diffraction limit,
    // which a uniform pupil cannot pass.
    const auto term = [](int j, double x, double y) {
        return grin::zernike_value(ZernikeOrder::noll, grin::zernike_term(ZernikeOrder::noll, j), x, y);
    };
    const auto waves = [&](double x, double y) { return 0.06 * term(4, x, y) + 0.06 * term(11, x, y) + 0.04 * term(7, x, y); };
    for (const int grid : {21, 41}) {
        SCOPED_TRACE("grid " + std::to_string(grid));
        const grin::ImageResult r = grin::analyse_image(beam(grid, 0.2, waves), quick());
        ASSERT_EQ(r.sampling.why_not, "");
        double worst = 0, above = -1;
        for (const grin::MtfRow &row : r.mtf) {
            const double shift = 2 * row.frequency / r.cutoff;
            const double tangential = std::abs(overlap_otf(waves, 0, shift));
            const double sagittal = std::abs(overlap_otf(waves, shift, 0));
            worst = std::max({worst, std::fabs(row.tangential - tangential), std::fabs(row.sagittal - sagittal)});
            above = std::max({above, row.tangential - row.diffraction_limit, row.sagittal - row.diffraction_limit});
        }
        EXPECT_LT(worst, 2e-3); // 2.5e-4 measured
        EXPECT_LT(above, 1e-4);
    }
}

TEST(SmallAberration, ComaMovesThePeakAndTheStrehlIsItsHeight)
{
    // Coma's peak lies off the reference point: the peak found is at least
    // as bright as the field there and the sample grid around it.
    const double sigma = 0.06;
    const auto waves = [&](double x, double y) { return sigma * std::sqrt(8.0) * (3 * (x * x + y * y) - 2) * y; };
    const grin::ImageResult r = grin::analyse_image(beam(64, 0.2, waves), quick());
    ASSERT_EQ(r.sampling.why_not, "");
    const Complex mean = disc_mean([&](double x, double y) {
        const double w = 2 * pi * waves(x, y);
        return Complex(std::cos(w), std::sin(w));
    });
    EXPECT_GE(r.peak.strehl, std::norm(mean) - 2e-3);
    EXPECT_NEAR(r.peak.x_um, 0, 1e-6);
    EXPECT_NE(r.peak.y_um, 0);
    double brightest = 0;
    for (const double v : r.psf.intensity)
        brightest = std::max(brightest, v);
    EXPECT_GE(r.peak.strehl, brightest);
    EXPECT_NEAR(r.peak.strehl, std::exp(-std::pow(2 * pi * sigma, 2)), 0.012);
}

TEST(SmallAberration, PsfAndEncircledEnergyShareTheCentreAsked)
{
    // Near its centre a circle of radius v (2 pi NA r / lambda) holds
    // I(centre) v^2 / 4 (1 - O(v^2)) of the light, as the Airy pattern's
    // 1 - J0^2 - J1^2 does with I = 1: the table's first radius against the
    // field's intensity at the centre asked, which the PSF's window is
    // about too.  Coma of 0.15 waves moves the peak off the reference
    // point by 0.4 um; the chief ray is made to cross 1 um above it.
    const double sigma = 0.25, na = 0.2, lambda = 0.5;
    const auto waves = [&](double x, double y) { return sigma * std::sqrt(8.0) * (3 * (x * x + y * y) - 2) * y; };
    ImagePupil p = beam(41, na, waves, lambda);
    p.chief_y = 1e-3;
    const grin::PupilResampler resampler(p, grin::analyse_image(p, quick()).sampling.fft_pupil);
    const grin::PupilFunction pupil = resampler.resample(grin::wavefront_at(p, 0));
    for (const grin::ImageCentre centre : {grin::ImageCentre::centroid, grin::ImageCentre::chief, grin::ImageCentre::peak}) {
        grin::ImageOptions o = quick();
        o.centre = centre;
        const grin::ImageResult r = grin::analyse_image(p, o);
        ASSERT_EQ(r.sampling.why_not, "");
        const double x = centre == grin::ImageCentre::peak ? r.peak.x_um : 0;
        const double y = centre == grin::ImageCentre::peak ? r.peak.y_um : centre == grin::ImageCentre::chief ? 1 : 0;
        SCOPED_TRACE("centre at " + std::to_string(x) + ", " + std::to_string(y) + " um");
        EXPECT_EQ(r.centre_x_um, x);
        EXPECT_EQ(r.centre_y_um, y);
        const double at_centre = std::norm(grin::field_at(pupil, x, y));
        const double v = 2 * pi * na * r.encircled[1].radius_um / lambda;
        // 0.061, 0.167 and 0.189 at the three centres; the v^2 term 2% or less.
        EXPECT_NEAR(r.encircled[1].fraction / (v * v / 4), at_centre, 0.03 * at_centre);
        // The PSF's middle sample is the field there.
        const std::size_t n = std::size_t(r.psf.size);
        EXPECT_NEAR(r.psf.intensity[(n / 2) * n + n / 2], at_centre, 1e-12);
    }
    EXPECT_GT(std::fabs(grin::analyse_image(p, quick()).peak.y_um), 0.3);
}

// ---- Through focus ------------------------------------------------------------------

TEST(ThroughFocus, PerfectBeamFallsOffAsTheContinuousPupilAndPeaksAtTheReference)
{
    // Each ray adds n' cos U dz / lambda waves at the plane dz on: the
    // on-axis intensity is |<exp(-2 pi i n' cos U dz / lambda)>|^2, and by
    // symmetry the peak stays on the axis.
    const double na = 0.3, n_image = 1.33, lambda = 0.6;
    grin::ImageOptions o;
    o.focus_planes = 9;
    o.focus_range = 1;
    const ImagePupil p = beam(48, na, nothing, lambda, n_image);
    const grin::ImageResult r = grin::analyse_image(p, o);
    ASSERT_EQ(r.sampling.why_not, "");
    EXPECT_NEAR(r.depth_of_focus, n_image * lambda * 1e-3 / (na * na), 1e-18);
    ASSERT_EQ(r.through_focus.size(), 9u);
    EXPECT_EQ(r.through_focus[4].z, p.reference_z);
    for (const grin::FocusPlane &plane : r.through_focus) {
        const double dz = plane.z - p.reference_z;
        const Complex mean = disc_mean([&](double x, double y) {
            const double k = na / n_image, cos_u = std::sqrt(1 - (x * x + y * y) * k * k);
            const double w = -2 * pi * n_image * cos_u * dz / (lambda * 1e-3);
            return Complex(std::cos(w), std::sin(w));
        });
        EXPECT_NEAR(plane.strehl, std::norm(mean), 2e-3) << "dz " << dz;
        // Every ray through the reference point: the spot grows as |dz| tan U.
        EXPECT_EQ(plane.rms_spot == 0, dz == 0) << "dz " << dz;
    }
    EXPECT_NEAR(r.diffraction_focus.z, p.reference_z, 1e-3 * r.depth_of_focus);
    EXPECT_NEAR(r.diffraction_focus.strehl, 1, 1e-9);
}

TEST(ThroughFocus, DiffractionFocusBalancesSphericalAberrationWithinThePlanes)
{
    // W = a rho^4: the Strehl ratio is highest where the defocus a rho^2
    // balances it, W020 = -a.  Near the axis a ray adds n' dz (1 - cos U) /
    // lambda ~ dz NA^2 rho^2 / (2 n' lambda) waves, so that plane is at
    // dz = -2 a n' lambda / NA^2: -2a depths of focus, before the reference.
    // There W = a (rho^4 - rho^2) and the Strehl ratio is |<exp(2 pi i W)>|^2.
    // At a = 2 that is beyond the 3 depths asked for: the planes widen
    // about the reference, as many, to half a depth of focus or more past it.
    struct Case {
        double a, range; // the planes' reach, in depths of focus
    };
    for (const Case c : {Case{0.3, 3}, Case{2, 5}}) {
        SCOPED_TRACE("a = " + std::to_string(c.a));
        const ImagePupil p = beam(32, 0.1, [&](double x, double y) { return c.a * std::pow(x * x + y * y, 2); });
        grin::ImageOptions o;
        o.focus_planes = 13;
        const grin::ImageResult r = grin::analyse_image(p, o);
        ASSERT_EQ(r.sampling.why_not, "");
        EXPECT_NEAR((r.diffraction_focus.z - p.reference_z) / r.depth_of_focus, -2 * c.a, 0.02 * c.a + 0.005);
        const Complex balanced = disc_mean([&](double x, double y) {
            const double r2 = x * x + y * y, w = 2 * pi * c.a * (r2 * r2 - r2);
            return Complex(std::cos(w), std::sin(w));
        });
        EXPECT_NEAR(r.diffraction_focus.strehl, std::norm(balanced), 3e-3);
        EXPECT_EQ(r.focus_range, c.range);
        ASSERT_EQ(r.through_focus.size(), 13u);
        EXPECT_EQ(r.through_focus[6].z, p.reference_z);
        EXPECT_NEAR(r.through_focus.front().z, p.reference_z - c.range * r.depth_of_focus, 1e-12);
        EXPECT_LT(r.through_focus.front().z + 0.5 * r.depth_of_focus, r.diffraction_focus.z);
        for (const grin::FocusPlane &plane : r.through_focus)
            EXPECT_LE(plane.strehl, r.diffraction_focus.strehl);
    }
}

// ---- Sampling ------------------------------------------------------------------------

TEST(Sampling, WavefrontTooSteepForTheRaysIsRefusedNamingAGridThatWorks)
{
    // 6.1 waves of defocus change by up to 6.1 (2 rho) (2/21) ~ 1.1 waves
    // between neighbouring rays at the rim of a 21 grid.
    const auto steep = [](double x, double y) { return 6.1 * (x * x + y * y); };
    const grin::ImageSampling refused = grin::image_sampling(beam(21, 0.2, steep), quick());
    EXPECT_NE(refused.why_not.find("too steep"), std::string::npos) << refused.why_not;
    // The slope is 12.2 waves per radius at the rim: n > 4 x 12.2 = 48.8.
    EXPECT_EQ(refused.smallest_grid, 49);
    EXPECT_NE(refused.why_not.find("a grid of 49 samples it"), std::string::npos) << refused.why_not;
    const grin::ImageSampling enough = grin::image_sampling(beam(49, 0.2, steep), quick());
    EXPECT_EQ(enough.why_not, "");
    EXPECT_LT(enough.step, 0.5);
    // Near it, not far above the least that works.
    EXPECT_NE(grin::image_sampling(beam(43, 0.2, steep), quick()).why_not, "");
}

TEST(Sampling, FftPupilHoldsTheSlopeOrTheImageIsRefused)
{
    // The FFT's pupil takes 8 samples per wave of slope per pupil radius.
    const auto defocus = [](double waves) {
        return [waves](double x, double y) { return waves * (x * x + y * y); };
    };
    const grin::ImageSampling flat = grin::image_sampling(beam(21, 0.2, nothing), quick());
    EXPECT_EQ(flat.fft_pupil, grin::min_fft_pupil);
    EXPECT_GE(flat.nyquist_size, 2 * flat.fft_pupil);
    EXPECT_GE(flat.psf_size, 4 * flat.fft_pupil);
    // Two waves of defocus: a slope of 4 at the rim, 1 more at the planes
    // a depth of focus away (quick()), and 24 samples per wave of slope.
    const grin::ImageSampling sloped = grin::image_sampling(beam(41, 0.2, defocus(2)), quick());
    EXPECT_EQ(sloped.why_not, "");
    EXPECT_NEAR(sloped.fft_pupil, 24 * 5, 3);
    // 25 waves: 50 per radius needs 400 samples at 8 per wave.
    const grin::ImageSampling steep = grin::image_sampling(beam(241, 0.2, defocus(25)), quick());
    EXPECT_NE(steep.why_not.find("FFT pupil"), std::string::npos) << steep.why_not;
    const grin::ImageSampling few = grin::image_sampling(beam(5, 0.2, nothing), quick());
    EXPECT_NE(few.why_not.find("do not fix the 37"), std::string::npos) << few.why_not;
}

// ---- Vignetting, threads ------------------------------------------------------------

TEST(Image, VignettedRaysDarkenTheirPartOfThePupil)
{
    // Rays above y = 0.6 stopped: the pupil is a disc cut by a chord.  A
    // flat wavefront over it still peaks at 1 (the Strehl ratio is against
    // the same aperture), but the MTF along y falls.
    ImagePupil p = beam(48, 0.2, nothing);
    for (PupilRay &r : p.rays)
        if (r.y > 0.6)
            r.waves = std::nan("");
    const grin::ImageResult cut = grin::analyse_image(p, quick());
    const grin::ImageResult full = grin::analyse_image(beam(48, 0.2, nothing), quick());
    ASSERT_EQ(cut.sampling.why_not, "");
    EXPECT_NEAR(cut.peak.strehl, 1, 1e-12);
    const std::size_t half = cut.mtf.size() / 2;
    EXPECT_LT(cut.mtf[half].tangential, full.mtf[half].tangential - 0.01);
}

TEST(Image, AnyNumberOfThreadsGivesTheSameBits)
{
    const ImagePupil p = beam(31, 0.25, [](double x, double y) { return 0.2 * std::pow(x * x + y * y, 2) + 0.05 * y * (x * x + y * y); });
    grin::ImageOptions o;
    o.threads = 1;
    const grin::ImageResult one = grin::analyse_image(p, o);
    o.threads = 7;
    const grin::ImageResult many = grin::analyse_image(p, o);
    ASSERT_EQ(one.through_focus.size(), many.through_focus.size());
    for (std::size_t k = 0; k < one.through_focus.size(); ++k) {
        EXPECT_EQ(one.through_focus[k].strehl, many.through_focus[k].strehl) << k;
        EXPECT_EQ(one.through_focus[k].rms_spot, many.through_focus[k].rms_spot) << k;
    }
    EXPECT_EQ(one.diffraction_focus.z, many.diffraction_focus.z);
    EXPECT_EQ(one.peak.strehl, many.peak.strehl);
    EXPECT_EQ(one.psf.intensity, many.psf.intensity);
}

// ---- A glass ball through the tracer and focus ----------------------------------

// A homogeneous ball of index n and radius R about (0, 0, c) in air, its
// field written in the tests (ball_quadrature.h).
struct GlassBall {
    double n = 1.5, R = 2, c = 2;

    testing_support::Profile profile() const { return {n, {0, 0, 0, 0}, {0, 0, c}}; }
    grin::Element element() const
    {
        grin::Element e{};
        e.kind = grin::Element::Kind::ball;
        e.ball = {{0, 0, c}, R};
        return e;
    }

    // The optical path of the ray parallel to the axis at height h from
    // the plane z = c (through the centre, where the beam is centred) to
    // the sphere about (0, 0, image) through the centre, met on the
    // pupil's side: vector Snell's law at both surfaces, the chord between.
    double path(double h, double image) const { return to_sphere(h, image).path; }

    // The sine of the direction from where that ray meets the sphere to
    // its centre (0, 0, image).
    double sine(double h, double image) const
    {
        const Meeting m = to_sphere(h, image);
        return std::fabs(m.y) / (image - c);
    }

    struct Meeting {
        double path, y; // the optical path, and the height where the ray meets the sphere
    };
    Meeting to_sphere(double h, double image) const
    {
        using V = grin::Vec3;
        const auto refract = [](V d, V normal, double eta) { // normal against d
            const double cos_i = -grin::dot(normal, d), sin2 = eta * eta * (1 - cos_i * cos_i);
            return eta * d + (eta * cos_i - std::sqrt(1 - sin2)) * normal;
        };
        const V centre{0, 0, c}, d{0, 0, 1};
        const V p{0, h, c - std::sqrt(R * R - h * h)};
        const V t = refract(d, (p - centre) / R, 1 / n);
        const double chord = -2 * grin::dot(p - centre, t);
        const V q = p + chord * t;
        const V u = refract(t, (centre - q) / R, n);
        // The sphere |x - I| = rho: the smaller root of s^2 + 2 b s + k = 0.
        const V w = q - V{0, 0, image};
        const double rho = image - c, b = grin::dot(w, u), k = grin::dot(w, w) - rho * rho;
        const double s = -b - std::sqrt(b * b - k);
        return {(p.z - c) + n * chord + s, (q + s * u).y};
    }
};

struct GlassImage {
    grin::FocusResult focus;
    grin::ImagePupil pupil;
    grin::ImageResult image;
};

GlassImage glass_image(const GlassBall &ball, double aperture, int pupil)
{
    const testing_support::Profile profile = ball.profile();
    grin::FocusOptions o;
    o.aperture = aperture;
    o.pupil = pupil;
    GlassImage g;
    g.focus = grin::analyse_focus(testing_support::field_of(profile), ball.element(), o);
    g.pupil = grin::image_pupil_of(g.focus, o, ball.element());
    g.image = grin::analyse_image(g.pupil, grin::ImageOptions{});
    return g;
}

TEST(GlassBall, AtATinyApertureIsDiffractionLimited)
{
    const GlassBall ball;
    const GlassImage g = glass_image(ball, 0.05, 21);
    const grin::ImageResult &r = g.image;
    ASSERT_EQ(r.sampling.why_not, "");
    const double na = g.focus.first.na, lambda = 0.5876;
    // The marginal ray leaves at sin U' = h / f nearly: NA ~ 0.05 / 3.
    EXPECT_NEAR(na, 0.05 / 3, 1e-4);
    EXPECT_GE(r.peak.strehl, 0.999);
    // The cutoff is that of the rim's sine at the reference sphere
    // (sine_pupil.h), within 1e-4 of the marginal ray's own here.
    const double rim = ball.sine(0.05, g.focus.best_focus);
    EXPECT_NEAR(r.cutoff, 2 * rim / (lambda * 1e-3), 1e-7 * r.cutoff);
    EXPECT_NEAR(rim, na, 1e-4 * na);
    for (const grin::MtfRow &row : r.mtf) {
        const double phi = std::acos(row.frequency / r.cutoff);
        const double limit = 2 / pi * (phi - std::cos(phi) * std::sin(phi));
        EXPECT_NEAR(row.tangential, limit, 0.01) << row.frequency;
        EXPECT_NEAR(row.sagittal, limit, 0.01) << row.frequency;
    }
    // The first dark ring along x, by golden section on the field.
    const grin::PupilResampler resampler(g.pupil, r.sampling.fft_pupil);
    std::vector<double> waves;
    for (const PupilRay &ray : g.pupil.rays)
        waves.push_back(ray.waves);
    const grin::PupilFunction p = resampler.resample(waves);
    const auto intensity = [&](double x) { return std::norm(grin::field_at(p, x, 0)); };
    double a = 0.4 * lambda / na, b = 0.8 * lambda / na;
    while (b - a > 1e-9 * lambda / na) {
        const double c = b - 0.618 * (b - a), d = a + 0.618 * (b - a);
        if (intensity(c) < intensity(d))
            b = d;
        else
            a = c;
    }
    EXPECT_NEAR(a / (lambda / na), 0.6098349456332522, 1e-4); // j_1,1 / (2 pi)

    // Three depths of focus of 2 mm reach back into the ball (z < 4) and
    // before its exit pupil (its centre, z = 2): those planes are flagged.
    EXPECT_NEAR(g.focus.pupil_wavefront.exit_pupil.z, ball.c, 1e-9);
    int inside = 0, before = 0;
    for (const grin::FocusPlane &plane : r.through_focus) {
        EXPECT_EQ(plane.inside_element, plane.z < ball.c + ball.R) << plane.z;
        EXPECT_EQ(plane.before_exit_pupil, plane.z < g.focus.pupil_wavefront.exit_pupil.z) << plane.z;
        inside += plane.inside_element;
        before += plane.before_exit_pupil;
    }
    EXPECT_GT(before, 0);
    EXPECT_GT(inside, before);
}

TEST(GlassBall, SphericalTermsAreTheProjectionOfExactPathLengths)
{
    // The continuous projection c_j = 2 int_0^1 W(rho) Z_j(rho) rho d rho
    // of the exact wavefront (the rays refracted exactly, the reference
    // sphere about the best focus the code found), against the fit to
    // the traced rays.
    const GlassBall ball;
    const double aperture = 0.5, lambda_mm = 0.5876e-3;
    const GlassImage g = glass_image(ball, aperture, 41);
    ASSERT_EQ(g.image.sampling.why_not, "");
    const double image = g.focus.best_focus;
    const Rule rule = gauss_legendre(40);
    const auto z4 = [](double r) { return std::sqrt(3.0) * (2 * r * r - 1); };
    const auto z11 = [](double r) { return std::sqrt(5.0) * (6 * std::pow(r, 4) - 6 * r * r + 1); };
    const auto z22 = [](double r) { return std::sqrt(7.0) * (20 * std::pow(r, 6) - 30 * std::pow(r, 4) + 12 * r * r - 1); };
    const auto z37 = [](double r) {
        return 3 * (70 * std::pow(r, 8) - 140 * std::pow(r, 6) + 90 * std::pow(r, 4) - 20 * r * r + 1);
    };
    const std::function<double(double)> terms[] = {z4, z11, z22, z37};
    const int j[] = {4, 11, 22, 37};
    for (int t = 0; t < 4; ++t) {
        double projection = 0;
        for (std::size_t i = 0; i < rule.x.size(); ++i) {
            // W leads where the path is shorter; the piston drops out of
            // every term but Z1.
            const double w = -ball.path(aperture * rule.x[i], image) / lambda_mm;
            projection += 2 * rule.w[i] * w * terms[t](rule.x[i]) * rule.x[i];
        }
        const double fitted = g.image.zernike.waves[std::size_t(j[t] - 1)];
        // The 41 x 41 rays' discrete fit against the continuous projection:
        // alike to 1e-4 of each term, or 2e-8 waves.
        EXPECT_NEAR(fitted, projection, 1e-4 * std::fabs(projection) + 2e-8) << "Noll " << j[t];
    }
}

TEST(GlassBall, ThroughFocusWavefrontIsThatOfExactPathsToEachPlane)
{
    // At every plane, the RMS over the disc of the exact paths to the
    // sphere about the axis point there (through the centre, the exit
    // pupil), less their mean, by Gauss-Legendre in the radius: the
    // re-referenced wavefront, which the Debye phase n' s.d / lambda would
    // match only to about 1e-3 of itself three depths of focus away.  The
    // RMS reported is that of the Noll fit to the 41 x 41 rays over the
    // disc with what it leaves (through_focus.h), so the grid's sampling
    // of the disc stands between them.
    const GlassBall ball;
    const double aperture = 0.5, lambda_mm = 0.5876e-3;
    const GlassImage g = glass_image(ball, aperture, 41);
    ASSERT_EQ(g.image.sampling.why_not, "");
    const Rule rule = gauss_legendre(48);
    double worst = 0;
    for (const grin::FocusPlane &plane : g.image.through_focus) {
        std::vector<double> w;
        for (const double rho : rule.x)
            w.push_back(-ball.path(aperture * rho, plane.z) / lambda_mm);
        // On the axis the tilt is 0: only the mean comes off (two passes:
        // the paths are thousands of waves, their spread a fraction of one).
        double mean = 0, square = 0;
        for (std::size_t i = 0; i < w.size(); ++i)
            mean += 2 * rule.w[i] * rule.x[i] * w[i];
        for (std::size_t i = 0; i < w.size(); ++i)
            square += 2 * rule.w[i] * rule.x[i] * (w[i] - mean) * (w[i] - mean);
        const double rms = std::sqrt(square);
        worst = std::max(worst, std::fabs(plane.rms_wavefront - rms) / rms);
    }
    EXPECT_LT(worst, 1e-6); // 1.1e-7 measured (the rays' own RMS is 0.4% off at 21 x 21)
}

} // namespace

namespace {

// The scalar Debye integral of a beam symmetric about the axis, written
// out in the entrance pupil's radius rho: a ray from rho travels at the
// sine n' sin(theta) = NA u(rho) (u(1) = 1), carries W(rho), and the light
// of the ring rho drho goes into the ring of solid angle u du / cos(theta)
// (in units of (NA/n')^2 2 pi).  Over u the field's amplitude is then
// sqrt(rho drho / (u du) / cos(theta)), and
//   E(v) = int_0^1 sqrt(rho u u' / cos(theta)) exp(2 pi i W) J0(v u) drho,
// v = 2 pi NA r / lambda; by Parseval int |E|^2 v dv = int rho / cos(theta) drho.
// Gauss-Legendre in rho, in long double where it sums.
struct RadialDebye {
    std::vector<double> u, weight; // at the nodes: u and w_i sqrt(rho u u' / cos)
    std::vector<Complex> phasor;
    double perfect = 0, total = 0; // E of the perfect pupil at 0; the Parseval integral

    // u(rho) and its sine's cosine, W(rho); u' by central differences.
    RadialDebye(const std::function<double(double)> &sine_over_na, double na_over_index,
                const std::function<double(double)> &waves, int nodes = 96)
    {
        const Rule rule = gauss_legendre(nodes);
        for (std::size_t i = 0; i < rule.x.size(); ++i) {
            const double rho = rule.x[i], h = 1e-6;
            const double uu = sine_over_na(rho), du = (sine_over_na(rho + h) - sine_over_na(rho - h)) / (2 * h);
            const double cos_t = std::sqrt(1 - std::pow(na_over_index * uu, 2));
            u.push_back(uu);
            weight.push_back(rule.w[i] * std::sqrt(rho * uu * du / cos_t));
            phasor.push_back(std::polar(1.0, 2 * pi * waves(rho)));
            perfect += weight.back();
            total += rule.w[i] * rho / cos_t;
        }
    }
    double intensity(double v) const
    {
        Complex e = 0;
        for (std::size_t i = 0; i < u.size(); ++i)
            e += weight[i] * std::cyl_bessel_j(0.0, v * u[i]) * phasor[i];
        return std::norm(e);
    }
    // The Strehl ratio: the peak over v, by a scan and golden section.
    double strehl() const
    {
        double best_v = 0;
        for (double v = 0; v <= 12; v += 0.05)
            if (intensity(v) > intensity(best_v))
                best_v = v;
        double a = std::max(0.0, best_v - 0.05), b = best_v + 0.05;
        while (b - a > 1e-9) {
            const double c = b - 0.618 * (b - a), d = a + 0.618 * (b - a);
            (intensity(c) > intensity(d) ? b : a) = intensity(c) > intensity(d) ? d : c;
        }
        return std::max(intensity(0), intensity(a)) / (perfect * perfect);
    }
    // The light within v0: (1 / total) int_0^v0 |E|^2 v dv, 12 Gauss nodes
    // on each of the steps.
    double energy_within(double v0, int steps) const
    {
        const Rule rule = gauss_legendre(12);
        double sum = 0;
        for (int k = 0; k < steps; ++k)
            for (std::size_t i = 0; i < rule.x.size(); ++i) {
                const double v = v0 * (k + rule.x[i]) / steps;
                sum += v0 / steps * rule.w[i] * intensity(v) * v;
            }
        return sum / total;
    }
};

// The glass ball's beam in that form, its sines where each ray meets the
// sphere about the axis point at z.
RadialDebye ball_debye(const GlassBall &ball, double aperture, double z, double na)
{
    const double lambda_mm = 0.5876e-3;
    return RadialDebye([&](double rho) { return ball.sine(aperture * rho, z) / na; }, na,
                       [&](double rho) { return -ball.path(aperture * rho, z) / lambda_mm; });
}

TEST(GlassBall, ThroughFocusStrehlIsThePeakOfTheExactRadialPsf)
{
    // At each plane the exact paths to the sphere about the axis point
    // there, as a function of the pupil radius, through the Hankel
    // transform: an independent route to the Strehl ratio, rings and all.
    // The ball of radius 5 puts the peak on the first bright ring from
    // -2 to -1.5 and 1.75 to 2.25 depths of focus.
    const double aperture = 0.5;
    for (const double radius : {2.0, 5.0}) {
        SCOPED_TRACE("ball of radius " + std::to_string(radius));
        GlassBall ball;
        ball.n = 1.52;
        ball.R = ball.c = radius;
        const GlassImage g = glass_image(ball, aperture, 21);
        ASSERT_EQ(g.image.sampling.why_not, "");
        for (const grin::FocusPlane &plane : g.image.through_focus) {
            const double exact = ball_debye(ball, aperture, plane.z, g.focus.first.na).strehl();
            EXPECT_NEAR(plane.strehl, exact, 1e-3) << "at z = " << plane.z; // 4.5e-4 measured
        }
    }
}

TEST(GlassBall, EncircledEnergyIsThatOfTheExactRadialPsf)
{
    // The light within v of the axis point, (1/2) int_0^v I(u) u du with
    // I the Hankel transform of the exact paths (Parseval: a perfect
    // pupil's I = (2 J1(u) / u)^2 integrates to 2), by Gauss-Legendre on
    // each interval of the table; at aperture 0.1 the ball of radius 5 is
    // perfect to 2e-9 and this is 1 - J0^2 - J1^2.
    struct Case {
        double radius, aperture;
    };
    const double lambda_mm = 0.5876e-3;
    for (const Case c : {Case{5, 0.1}, Case{2, 0.5}, Case{5, 0.5}}) {
        SCOPED_TRACE("radius " + std::to_string(c.radius) + ", aperture " + std::to_string(c.aperture));
        GlassBall ball;
        ball.n = 1.52;
        ball.R = ball.c = c.radius;
        const GlassImage g = glass_image(ball, c.aperture, 21);
        ASSERT_EQ(g.image.sampling.why_not, "");
        const RadialDebye debye = ball_debye(ball, c.aperture, g.focus.best_focus, g.focus.first.na);
        const double per_um = 2 * pi * g.focus.first.na / (lambda_mm * 1e3);
        double worst = 0;
        for (std::size_t k = 1; k < g.image.encircled.size(); k += 5) {
            const grin::EncircledRow &row = g.image.encircled[k];
            worst = std::max(worst, std::fabs(row.fraction - debye.energy_within(per_um * row.radius_um, int(k))));
        }
        EXPECT_LT(worst, 1e-3); // 6e-6, 5e-7 and 6e-7 measured
    }
}

} // namespace
namespace {

// A beam on the axis that breaks the sine condition: the ray from rho
// leaves at the sine NA g(rho) / g(1), g = rho (1 + 0.3 rho^2), through
// the reference point.
ImagePupil debye_beam(double na, const std::function<double(double x, double y)> &waves)
{
    ImagePupil p = beam(41, na, waves);
    p.on_axis = true;
    for (PupilRay &r : p.rays) {
        const double rho = std::hypot(r.x, r.y), s = na * (1 + 0.3 * rho * rho) / 1.3;
        r.direction = {-r.x * s, -r.y * s, std::sqrt(1 - rho * rho * s * s)};
    }
    return p;
}

TEST(HighNa, PsfIsTheDebyeIntegralInTheRaysSines)
{
    // NA 0.8, the sines not proportional to the entrance radius, 0.05
    // waves of spherical aberration: the Strehl ratio and the encircled
    // energy against the radial Debye integral written out in the tests.
    const double na = 0.8, lambda = 0.5;
    const auto waves = [](double x, double y) { return 0.05 * std::sqrt(5.0) * (6 * std::pow(x * x + y * y, 2) - 6 * (x * x + y * y) + 1); };
    const grin::ImageResult r = grin::analyse_image(debye_beam(na, waves), quick());
    ASSERT_EQ(r.sampling.why_not, "");
    const RadialDebye debye([](double rho) { return rho * (1 + 0.3 * rho * rho) / 1.3; }, na,
                            [&](double rho) { return waves(rho, 0); });
    EXPECT_NEAR(r.peak.strehl, debye.strehl(), 1e-3); // 2.6e-4 measured
    const double per_um = 2 * pi * na / lambda;
    double worst = 0;
    for (std::size_t k = 1; k < r.encircled.size(); k += 7)
        worst = std::max(worst, std::fabs(r.encircled[k].fraction -
                                          debye.energy_within(per_um * r.encircled[k].radius_um, int(k))));
    EXPECT_LT(worst, 1e-3); // 1.3e-4 measured
    // The uniform pupil of the entrance radius, as the PSF took it before,
    // is plainly not this: 0.01 away at 80%.
    ImagePupil uniform = debye_beam(na, waves);
    uniform.on_axis = false;
    EXPECT_GT(std::fabs(grin::analyse_image(uniform, quick()).radius_80_um - r.radius_80_um), 0.01 * r.radius_80_um);
    // The MTF stays below that of the perfect pupil of the same amplitude.
    for (const grin::MtfRow &row : r.mtf)
        EXPECT_LE(row.tangential, row.diffraction_limit + 1e-12) << row.frequency;
}

TEST(HighNa, AtLowNaThePupilIsTheUniformOneAsBefore)
{
    // At NA 0.005 with the sine condition held, the Debye pupil's
    // amplitude is 1 within 7e-6 (it departs as NA^2): the figures are
    // those of the uniform pupil.
    const auto waves = [](double x, double y) { return 0.06 * std::pow(x * x + y * y, 2) + 0.03 * y; };
    ImagePupil p = beam(31, 0.005, waves);
    const grin::ImageResult uniform = grin::analyse_image(p, quick());
    p.on_axis = true;
    const grin::ImageResult debye = grin::analyse_image(p, quick());
    ASSERT_EQ(debye.sampling.why_not, "");
    EXPECT_NEAR(debye.peak.strehl, uniform.peak.strehl, 1e-6);
    EXPECT_NEAR(debye.radius_80_um, uniform.radius_80_um, 1e-5 * uniform.radius_80_um);
    for (std::size_t k = 0; k < debye.mtf.size(); ++k)
        EXPECT_NEAR(debye.mtf[k].tangential, uniform.mtf[k].tangential, 1e-6) << k;
    for (std::size_t k = 0; k < debye.through_focus.size(); ++k)
        EXPECT_NEAR(debye.through_focus[k].strehl, uniform.through_focus[k].strehl, 1e-6) << k;
}

} // namespace
