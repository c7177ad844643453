// ball_quadrature.h -- answers for a spherically symmetric ball worked out
// without the tracer: a radial profile written here, independent of the
// plug-in, and the exact orbit of a ray through it by quadrature.
#ifndef GRINPROBE_TESTS_BALL_QUADRATURE_H
#define GRINPROBE_TESTS_BALL_QUADRATURE_H

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "gauss_legendre.h"
#include "trace.h"

namespace testing_support {

using grin::IndexField;
using grin::Vec3;

inline constexpr double pi = 3.14159265358979323846;

// ---- Fields written here, independent of the plug-in ----------------------------

// n(r) = n0 + a1 r + a2 r^2 + a3 r^3 + a4 r^4 about a centre; a homogeneous
// medium when every a is zero.
struct Profile {
    double n0;
    double a[4];
    Vec3 centre;

    double n(double r) const { return n0 + r * (a[0] + r * (a[1] + r * (a[2] + r * a[3]))); }
    double dn(double r) const { return a[0] + r * (2 * a[1] + r * (3 * a[2] + r * 4 * a[3])); }
};

inline void profile_index(const void *context, const Vec3 &p, double *n, Vec3 *ngradn)
{
    const Profile &f = *static_cast<const Profile *>(context);
    const Vec3 q = p - f.centre;
    const double r = grin::norm(q);
    *n = f.n(r);
    *ngradn = r == 0 ? Vec3{0, 0, 0} : (*n * f.dn(r) / r) * q;
}

inline IndexField field_of(const Profile &p) { return {profile_index, &p}; }

// ---- Quadrature for a spherically symmetric ball --------------------------------

// Gauss-Legendre nodes and weights on [0, 1], worked out once for each m.
inline void gauss_legendre(int m, std::vector<double> &x, std::vector<double> &w)
{
    static std::map<int, std::pair<std::vector<double>, std::vector<double>>> known;
    auto it = known.find(m);
    if (it == known.end()) {
        std::pair<std::vector<double>, std::vector<double>> nodes;
        gauss_legendre_on_unit(m, nodes.first, nodes.second);
        it = known.emplace(m, std::move(nodes)).first;
    }
    x = it->second.first;
    w = it->second.second;
}

// A ray in a ball of radius R whose index depends on r alone keeps
// L = n r sin(psi), the angle between ray and radius being psi.  Between
// the turning radius r_min (where n r = L) and R it sweeps
//
//     theta = 2 int L dr / (r sqrt(u^2 - L^2)),   u = n(r) r,
//
// about the centre, along an optical path 2 int n u dr / sqrt(u^2 - L^2).
// With r = r_min + (R - r_min) w^2 and u - L = (r - r_min) P(r), P the
// polynomial quotient, both integrands are smooth in w and free of any
// cancellation.
struct Sweep {
    double theta;        // angle swept inside
    double optical_path; // integral of n ds inside
};

inline Sweep ball_sweep(const Profile &p, double R, double L, int nodes = 64)
{
    const double c[5] = {p.n0, p.a[0], p.a[1], p.a[2], p.a[3]}; // u = sum c[j] r^(j+1)
    auto u = [&](double r) { return p.n(r) * r; };
    double lo = 0, hi = R;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (u(mid) < L ? lo : hi) = mid;
    }
    const double r_min = 0.5 * (lo + hi);
    auto quotient = [&](double r) {
        double sum = 0;
        for (int j = 0; j < 5; ++j) {
            double term = 0; // (r^(j+1) - r_min^(j+1)) / (r - r_min)
            for (int i = 0; i <= j; ++i)
                term += std::pow(r, i) * std::pow(r_min, j - i);
            sum += c[j] * term;
        }
        return sum;
    };
    std::vector<double> x, w;
    gauss_legendre(nodes, x, w);
    const double span = R - r_min;
    Sweep s{0, 0};
    for (int i = 0; i < nodes; ++i) {
        const double r = r_min + span * x[i] * x[i];
        const double q = std::sqrt(quotient(r) * (u(r) + L));
        s.theta += w[i] * 4 * L * std::sqrt(span) / (r * q);
        s.optical_path += w[i] * 4 * p.n(r) * u(r) * std::sqrt(span) / q;
    }
    return s;
}

// A ray parallel to the axis at height b above the centre of a ball (on
// the axis) of radius R, in a medium of index N.  It meets the surface at
// incidence i (sin i = b/R) and polar angle pi - i from +z; inside it
// sweeps theta, so it leaves at polar angle pi - i - theta, deviated by
// pi - 2i - theta (symmetric refraction at the two ends).
struct BallExit {
    Vec3 point;
    double angle; // of the exit direction, from +z towards +y
    double optical_path;
};

inline BallExit ball_exit(const Profile &p, double R, double b, double N = 1, int nodes = 64)
{
    const Sweep s = ball_sweep(p, R, N * b, nodes);
    const double i = std::asin(b / R);
    const double polar = pi - i - s.theta;
    return {p.centre + Vec3{0, R * std::sin(polar), R * std::cos(polar)}, pi - 2 * i - s.theta,
            s.optical_path};
}

} // namespace testing_support

#endif
