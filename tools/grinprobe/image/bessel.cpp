// bessel.cpp -- J1 by its power series near 0 and Hankel's expansion far
// from it; the two meet at 14, where the series loses four digits to
// cancellation and the expansion's least term is 1e-11.
#include "bessel.h"

#include <cmath>

#include "angle.h"
#include "turns.h"

namespace grin {

namespace {

// J1(x) = sum_k (-1)^k (x/2)^(2k+1) / (k! (k+1)!).
double j1_series(double x)
{
    const double q = -(x / 2) * (x / 2);
    double term = x / 2, sum = term;
    for (int k = 1; k < 60 && std::fabs(term) > 1e-18 * std::fabs(sum); ++k) {
        term *= q / (double(k) * double(k + 1));
        sum += term;
    }
    return sum;
}

// J1(x) = sqrt(2 / (pi x)) (P cos chi - Q sin chi), chi = x - 3 pi / 4,
// P = a0 - a2 / x^2 + a4 / x^4 ..., Q = a1 / x - a3 / x^3 ..., with
// a_k = a_{k-1} (4 - (2k - 1)^2) / (8k), a0 = 1; summed while the terms
// fall.
double j1_hankel(double x)
{
    double p = 1, q = 0, term = 1;
    for (int k = 1; k < 200; ++k) {
        const double next = term * (4.0 - double(2 * k - 1) * double(2 * k - 1)) / (8.0 * k * x);
        if (!(std::fabs(next) < std::fabs(term)) || std::fabs(next) < 1e-17)
            break;
        term = next;
        // k odd: into Q with sign (-1)^((k-1)/2); k even: into P with (-1)^(k/2).
        const double sign = (k / 2) % 2 == 0 ? 1 : -1;
        (k % 2 == 1 ? q : p) += sign * term;
    }
    // chi in turns: x / (2 pi) - 3/8.
    const std::complex<double> e = turn_phasor(x / (2 * pi) - 0.375);
    return std::sqrt(2 / (pi * x)) * (p * e.real() - q * e.imag());
}

} // namespace

double bessel_j1(double x)
{
    const double a = std::fabs(x);
    const double j = a < 14 ? j1_series(a) : j1_hankel(a);
    return x < 0 ? -j : j;
}

} // namespace grin
