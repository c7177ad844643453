// ball_reference.h -- where a ray of a fan leaves a ball of spherical
// gradient index, worked out without any tracer: the ray invariant and a
// quadrature in long double, good to 1e-15 rad everywhere (ball_quadrature.h,
// in double with a single substitution, is good to about 5e-10 rad near the
// axis), for judging traces to the tightest tolerances.
//
// A ray in n(r) keeps L = n r sin(psi).  Between the turning radius r_min
// (n r = L) and R it sweeps theta = 2 int_rmin^R L dr / (r sqrt(u^2 - L^2)),
// u = n r; its optical path is 2 int n u dr / sqrt(u^2 - L^2).  A ray at
// height b parallel to the axis (outside index 1) has L = b, enters at
// incidence i (sin i = b / R) and leaves deviated by pi - 2 i - theta,
// measured from +z towards +y.  Near r_min, r = r_min / cos(phi) takes out
// the inverse square root (u^2 - L^2 = (r - r_min) P(r) (u + L), P the
// polynomial quotient); beyond 2 r_min a composite Gauss-Legendre rule runs
// on intervals doubling in length, where the integrands are smooth on the
// scale of r.  48 nodes a piece agree with 96 to 2e-16 rad in angle and
// 9e-16 in path over fans of 2000 rays through five profiles.
#ifndef GRINPROBE_REFERENCE_BALL_REFERENCE_H
#define GRINPROBE_REFERENCE_BALL_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "gauss_legendre.h"

namespace reference {

using Real = long double;

// n0 + a1 r + a2 r^2 + a3 r^3 + a4 r^4 in a ball of radius R about its centre.
struct Ball {
    double n0, a[4], R;
};

struct Exit {
    double angle;        // of the direction, from +z towards +y
    double optical_path; // inside the ball
};

inline void gauss_legendre(int m, std::vector<Real> &x, std::vector<Real> &w)
{
    testing_support::gauss_legendre_on_unit(m, x, w);
}

inline Exit exit_of(const Ball &ball, double b, int nodes = 48)
{
    const Real c[5] = {ball.n0, ball.a[0], ball.a[1], ball.a[2], ball.a[3]}, R = ball.R;
    auto n = [&](Real r) { return c[0] + r * (c[1] + r * (c[2] + r * (c[3] + r * c[4]))); };
    auto u = [&](Real r) { return n(r) * r; };
    const Real L = std::fabs(static_cast<Real>(b)), pi = 3.141592653589793238462643383279503L;
    std::vector<Real> x, w;
    gauss_legendre(nodes, x, w);
    if (L == 0) { // straight along a diameter: 2 int_0^R n dr
        Real path = 0;
        for (int i = 0; i < nodes; ++i)
            path += w[static_cast<std::size_t>(i)] * 2 * R * n(R * x[static_cast<std::size_t>(i)]);
        return {0.0, static_cast<double>(path)};
    }
    Real lo = 0, hi = R;
    for (int i = 0; i < 300; ++i) {
        const Real mid = 0.5L * (lo + hi);
        (u(mid) < L ? lo : hi) = mid;
    }
    const Real rmin = 0.5L * (lo + hi);
    auto quotient = [&](Real r) { // (u(r) - u(rmin)) / (r - rmin)
        Real s = 0;
        for (int j = 0; j < 5; ++j) {
            Real term = 0;
            for (int i = 0; i <= j; ++i)
                term += std::pow(r, static_cast<Real>(i)) * std::pow(rmin, static_cast<Real>(j - i));
            s += c[j] * term;
        }
        return s;
    };
    // The turning region: with r - rmin = rmin 2 sin^2(phi/2) / cos(phi),
    // S = sqrt(u^2 - L^2) / sin(phi/2) = sqrt(2 rmin P (u + L) / cos(phi))
    // and dr = r tan(phi) dphi, tan(phi) / sin(phi/2) = 2 cos(phi/2) / cos(phi).
    Real theta = 0, path = 0;
    const Real r1 = std::min(R, 2 * rmin), phimax = std::acos(rmin / r1);
    for (int i = 0; i < nodes; ++i) {
        const Real ph = phimax * x[static_cast<std::size_t>(i)], cp = std::cos(ph), ch = std::cos(ph / 2);
        const Real r = rmin / cp;
        const Real S = std::sqrt(2 * rmin * quotient(r) * (u(r) + L) / cp);
        const Real jac = r * 2 * ch / cp, wi = w[static_cast<std::size_t>(i)] * phimax;
        theta += wi * 2 * L * jac / (r * S);
        path += wi * 2 * n(r) * u(r) * jac / S;
    }
    for (Real a0 = r1; a0 < R;) {
        const Real a1 = std::min(R, 2 * a0);
        for (int i = 0; i < nodes; ++i) {
            const Real r = a0 + (a1 - a0) * x[static_cast<std::size_t>(i)];
            const Real root = std::sqrt((r - rmin) * quotient(r) * (u(r) + L));
            const Real wi = w[static_cast<std::size_t>(i)] * (a1 - a0);
            theta += wi * 2 * L / (r * root);
            path += wi * 2 * n(r) * u(r) / root;
        }
        a0 = a1;
    }
    Real deviation = pi - 2 * std::asin(L / R) - theta;
    if (b < 0)
        deviation = -deviation;
    return {static_cast<double>(deviation), static_cast<double>(path)};
}

} // namespace reference

#endif
