// trace_powers.h -- x^(1/8) and x^(9/7) to within 1e-4 (relative), for the
// adjusted march's step factor and error estimate.  x = m 2^k (the double's
// own exponent and significand, exactly: frexp's), m^a by a cubic through
// the Chebyshev nodes of [1/2, 1], 2^(k a) as a power of two (exact) times
// a tabled 2^(j/8) or 2^(j/7).  +, * and exact scalings only, so the same
// bits on every target (pow's last bits differ between C libraries); the
// bits are taken apart here rather than by frexp and ldexp, which are calls
// into the C library, for normal numbers, and left to them otherwise.
#ifndef GRINPROBE_TRACE_POWERS_H
#define GRINPROBE_TRACE_POWERS_H

#include <cmath>
#include <cstdint>
#include <cstring>

namespace grin::powers {

// floor(a / b) for b > 0.
inline int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// x = m 2^k, m in [1/2, 1): frexp for a positive x.
inline double significand(double x, int *k)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int biased = static_cast<int>(bits >> 52);
    if (biased == 0 || biased >= 0x7ff) // subnormal (or not finite: not called so)
        return std::frexp(x, k);
    *k = biased - 1022;
    bits = (bits & 0x000fffffffffffffULL) | (std::uint64_t{1022} << 52);
    double m;
    std::memcpy(&m, &bits, sizeof m);
    return m;
}

// m 2^q: ldexp, exact, for m in [1/2, 4).
inline double scaled(double m, int q)
{
    if (q < -1000 || q > 1000)
        return std::ldexp(m, q);
    const std::uint64_t bits = static_cast<std::uint64_t>(q + 1023) << 52;
    double two_q;
    std::memcpy(&two_q, &bits, sizeof two_q);
    return m * two_q;
}

inline double eighth_root(double x)
{
    if (!(x > 0) || !std::isfinite(x))
        return x;
    static constexpr double two_j8[8] = {1, 1.0905077326652577, 1.189207115002721, 1.2968395546510096,
                                         1.4142135623730951, 1.5422108254079407, 1.681792830507429,
                                         1.8340080864093424};
    int k;
    const double m = significand(x, &k);
    const double p =
        0.75344261326802786 + m * (0.44954060188280864 + m * (-0.28629163609937747 + m * 0.083339699223764857));
    const int q = floor_div(k, 8);
    return scaled(p * two_j8[k - 8 * q], q);
}

inline double nine_sevenths(double x)
{
    if (!(x > 0) || !std::isfinite(x))
        return x;
    static constexpr double two_j7[7] = {1, 1.1040895136738123, 1.2190136542044754, 1.3459001926323562,
                                         1.4859942891369484, 1.6406707120152759, 1.8114473285278132};
    int k;
    const double m = significand(x, &k);
    const double p =
        -0.038010943802573006 + m * (0.71784838101378445 + m * (0.39368586958894519 + m * -0.07354092262920546));
    const int q = floor_div(9 * k, 7);
    return scaled(p * two_j7[9 * k - 7 * q], q);
}

} // namespace grin::powers

#endif
