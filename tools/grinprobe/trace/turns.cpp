// turns.cpp -- exp(2 pi i t) and arccos from exact reductions and series.
#include "turns.h"

#include <array>
#include <cmath>

#include "angle.h"

namespace grin {

namespace {

// Twice and half pi are pi's double times 2 and 1/2: exact.
constexpr double two_pi = 2 * pi;
constexpr double half_pi = pi / 2;

// sin a and cos a for |a| <= pi/4 by Taylor's series nested in a^2,
//   sin a = a (1 - a^2/(2 3) (1 - a^2/(4 5) (1 - ...))),
//   cos a =    1 - a^2/(1 2) (1 - a^2/(3 4) (1 - ...)),
// to a^21 and a^20: the first terms left out are below 1e-23.
std::complex<double> small_angle(double a)
{
    const double a2 = a * a;
    double s = 1, c = 1;
    for (int k = 10; k >= 1; --k) {
        s = 1 - a2 / double((2 * k) * (2 * k + 1)) * s;
        c = 1 - a2 / double((2 * k - 1) * (2 * k)) * c;
    }
    return {c, a * s};
}

// arcsin x for |x| <= 1/2 by its series
//   x + x^3 sum_{k>=1} c_k x^(2k-2),  c_k = (1 3 ... (2k-1)) / ((2 4 ... 2k) (2k+1)),
// nested in x^2 and the correction added to x last; c_k x^(2k+1) < 4^-k,
// so 28 terms leave less than 1e-18 at x = 1/2.
double small_arc_sin(double x)
{
    constexpr int terms = 28;
    static const std::array<double, terms + 1> c = [] {
        std::array<double, terms + 1> t{};
        double a = 1; // (1 3 ... (2k-1)) / (2 4 ... 2k)
        for (int k = 1; k <= terms; ++k) {
            a *= double(2 * k - 1) / double(2 * k);
            t[std::size_t(k)] = a / double(2 * k + 1);
        }
        return t;
    }();
    const double x2 = x * x;
    double p = c[terms];
    for (int k = terms - 1; k >= 1; --k)
        p = c[std::size_t(k)] + x2 * p;
    return x + (x * x2) * p;
}

} // namespace

std::complex<double> turn_phasor(double t)
{
    if (!std::isfinite(t))
        return {std::nan(""), std::nan("")};
    if (std::fabs(t) >= 0x1p52)
        return {1, 0};
    // t - k and r - q/4 are exact (Sterbenz: each pair within a factor 2,
    // or one of them 0), so only the angle 2 pi r rounds.
    const double k = std::floor(t + 0.5);
    const double r = t - k; // [-1/2, 1/2], a rounding either side
    const double q = std::floor(4 * r + 0.5);
    const std::complex<double> p = small_angle(two_pi * (r - q / 4));
    // Turned by q quarter turns, q in -2..2.
    switch ((static_cast<int>(q) + 4) % 4) {
    case 1: return {-p.imag(), p.real()};
    case 2: return {-p.real(), -p.imag()};
    case 3: return {p.imag(), -p.real()};
    default: return p;
    }
}

double arc_cos(double s)
{
    if (!(s >= -1 && s <= 1))
        return std::nan("");
    if (std::fabs(s) <= 0.5)
        return half_pi - small_arc_sin(s);
    // arccos s = 2 arcsin sqrt((1 - s)/2), 1 - s exact for s >= 1/2: near
    // s = 1 this keeps the digits that pi/2 - arcsin s would lose; and
    // arccos s = pi - arccos(-s) below -1/2.
    const double t = 2 * small_arc_sin(std::sqrt((1 - std::fabs(s)) / 2));
    return s > 0 ? t : pi - t;
}

} // namespace grin
