// lens_reference.h -- rays through a lens of a spherical gradient profile
// worked out without the tracer: exact refraction at the two surfaces and,
// between them, the ray equation with z as the parameter,
//
//     dx/dz = px / pz,  dp/dz = n grad n / pz,  dW/dz = n^2 / pz,
//
// p = n dr/ds (so pz = sqrt(n^2 - px^2 - py^2)) and W the optical path,
// integrated by the classical Runge-Kutta method in long double over a
// fixed number of equal steps, the exit plane found by the secant method
// so that the last step ends on the back surface, and the results for N
// and 2N steps combined by Richardson's rule (16 y_2N - y_N) / 15.  The
// paraxial figures come from the paraxial ray equation d/dz (n y') =
// (n'(s) / s) y, s = |z - z_c|, integrated the same way and split at the
// profile's centre, with the paraxial refraction p' = p - y c (n' - n).
#ifndef GRINPROBE_TESTS_LENS_REFERENCE_H
#define GRINPROBE_TESTS_LENS_REFERENCE_H

#include <array>
#include <cmath>

#include "focus_reference.h"

namespace testing_support {

// The lens of focus.h: front vertex at 0 (curvature c1), back at t (c2).
struct LensShape {
    Real t, c1, c2;
};

// n and n' at distance r from the profile's centre, in long double.
inline Real n_of(const Profile &p, Real r) { return p.n0 + r * (p.a[0] + r * (p.a[1] + r * (p.a[2] + r * p.a[3]))); }
// n'(r) / r, finite at the centre when a1 = 0.
inline Real dn_over_r(const Profile &p, Real r)
{
    return (p.a[0] == 0 ? 0 : p.a[0] / r) + 2 * p.a[1] + r * (3 * p.a[2] + r * 4 * p.a[3]);
}

// A surface of curvature c with its vertex at z0: F = c |p - z0 z|^2 - 2 (z - z0).
inline Real surface(Real c, Real z0, L3 p) { return c * (p.x * p.x + p.y * p.y + (p.z - z0) * (p.z - z0)) - 2 * (p.z - z0); }
// Its unit normal towards -z at the vertex.
inline L3 surface_normal(Real c, Real z0, L3 p) { return unit(L3{c * p.x, c * p.y, c * (p.z - z0) - 1}); }

// Where the line p + s d first meets the cap of the surface by its vertex.
inline Real to_surface(Real c, Real z0, L3 p, L3 d)
{
    const L3 q{p.x, p.y, p.z - z0};
    const Real a = c, b = c * dot(q, d) - d.z, k = c * dot(q, q) - 2 * q.z;
    if (a == 0)
        return -k / (2 * b);
    const Real disc = std::sqrt(b * b - a * k);
    const Real m = -b - std::copysign(disc, b);
    const Real s1 = m / a, s2 = k / m;
    // The root on the vertex's side: c (z - z0) < 1.
    const Real z1 = q.z + s1 * d.z;
    return c * z1 < 1 ? s1 : s2;
}

using State = std::array<Real, 5>; // x, y, px, py, W

inline State slope(const Profile &p, Real z, const State &y)
{
    const L3 q{y[0] - p.centre.x, y[1] - p.centre.y, z - p.centre.z};
    const Real r = length(q), n = n_of(p, r), g = n * dn_over_r(p, r);
    const Real pz = std::sqrt(n * n - y[2] * y[2] - y[3] * y[3]);
    return {y[2] / pz, y[3] / pz, g * q.x / pz, g * q.y / pz, n * n / pz};
}

inline State rk4(const Profile &p, Real z0, Real z1, State y, int steps)
{
    const Real h = (z1 - z0) / steps;
    for (int i = 0; i < steps; ++i) {
        const Real z = z0 + h * i;
        auto add = [](const State &a, const State &b, Real s) {
            State c;
            for (int k = 0; k < 5; ++k)
                c[k] = a[k] + s * b[k];
            return c;
        };
        const State k1 = slope(p, z, y), k2 = slope(p, z + h / 2, add(y, k1, h / 2));
        const State k3 = slope(p, z + h / 2, add(y, k2, h / 2)), k4 = slope(p, z + h, add(y, k3, h));
        for (int k = 0; k < 5; ++k)
            y[k] += h / 6 * (k1[k] + 2 * k2[k] + 2 * k3[k] + k4[k]);
    }
    return y;
}

// From the entry at z_in to the back surface in `steps` equal steps: the
// exit plane z where F2 at the ray's point vanishes, by the secant method.
// The secant method starts from `guess` and a point 1e-6 before it.
inline State to_back(const Profile &p, const LensShape &l, Real z_in, const State &y0, int steps, Real guess,
                     Real &z_out)
{
    State y;
    auto miss = [&](Real z) {
        y = rk4(p, z_in, z, y0, steps);
        return surface(l.c2, l.t, {y[0], y[1], z});
    };
    Real za = guess, zb = guess - 1e-6L;
    Real fa = miss(za), fb = miss(zb);
    for (int i = 0; i < 60 && fb != 0 && fa != fb; ++i) {
        const Real zc = zb - fb * (zb - za) / (fb - fa);
        za = zb, fa = fb;
        zb = zc, fb = miss(zb);
        if (std::fabs(zb - za) < 1e-16L * (1 + std::fabs(zb)))
            break;
    }
    z_out = zb;
    return y;
}

// The ray of the beam through the plane point q (across the beam through
// the front vertex) in unit direction d, in a medium N.
inline ExitRay lens_ray(const Profile &p, const LensShape &l, Real N, L3 q, L3 d, int steps = 400)
{
    const L3 e = q + to_surface(l.c1, 0, q, d) * d;
    const L3 c = to_l3(p.centre);
    const Real n_in = n_of(p, length(e - c));
    L3 inside;
    if (!snell(d, surface_normal(l.c1, 0, e), N, n_in, inside))
        return {{}, {}, 0, false};
    const State y0{e.x, e.y, n_in * inside.x, n_in * inside.y, 0};
    // The straight line on from the entry meets the back surface near the exit.
    const Real guess = e.z + to_surface(l.c2, l.t, e, inside) * inside.z;
    Real z1, z2;
    const State a = to_back(p, l, e.z, y0, steps, guess, z1);
    const State b = to_back(p, l, e.z, y0, 2 * steps, z1, z2);
    State y;
    for (int k = 0; k < 5; ++k)
        y[k] = (16 * b[k] - a[k]) / 15;
    const Real z = (16 * z2 - z1) / 15;
    const L3 x{y[0], y[1], z};
    const Real n_out = n_of(p, length(x - c));
    const L3 t = unit(L3{y[2], y[3], std::sqrt(n_out * n_out - y[2] * y[2] - y[3] * y[3])});
    L3 leaving;
    // The back surface's normal towards -z points back into the lens.
    if (!snell(t, surface_normal(l.c2, l.t, x), n_out, N, leaving))
        return {{}, {}, 0, false};
    return {x, leaving, N * dot(e - L3{0, 0, 0}, d) + y[4], true};
}

// ---- Paraxial --------------------------------------------------------------------

// (y, p = n y') carried from z0 to z1 by d/dz (y, p) = (p / n(s), (n'(s) / s) y),
// s = |z - z_c| (no kink inside [z0, z1]): RK4 on N and 2N steps, Richardson.
inline std::array<Real, 2> paraxial_span(const Profile &p, Real z0, Real z1, std::array<Real, 2> v)
{
    const Real zc = p.centre.z;
    auto f = [&](Real z, const std::array<Real, 2> &u) {
        const Real s = std::fabs(z - zc);
        return std::array<Real, 2>{u[1] / n_of(p, s), dn_over_r(p, s) * u[0]};
    };
    auto run = [&](int steps) {
        std::array<Real, 2> u = v;
        const Real h = (z1 - z0) / steps;
        for (int i = 0; i < steps; ++i) {
            const Real z = z0 + h * i;
            const auto k1 = f(z, u);
            const auto k2 = f(z + h / 2, {u[0] + h / 2 * k1[0], u[1] + h / 2 * k1[1]});
            const auto k3 = f(z + h / 2, {u[0] + h / 2 * k2[0], u[1] + h / 2 * k2[1]});
            const auto k4 = f(z + h, {u[0] + h * k3[0], u[1] + h * k3[1]});
            for (int k = 0; k < 2; ++k)
                u[k] += h / 6 * (k1[k] + 2 * k2[k] + 2 * k3[k] + k4[k]);
        }
        return u;
    };
    const auto a = run(2000), b = run(4000);
    return {(16 * b[0] - a[0]) / 15, (16 * b[1] - a[1]) / 15};
}

// Through the lens from just inside the front vertex to just inside the
// back one, split at the profile's centre where it lies between.
inline std::array<Real, 2> paraxial_through(const Profile &p, const LensShape &l, std::array<Real, 2> v)
{
    const Real zc = p.centre.z;
    if (zc > 0 && zc < l.t)
        return paraxial_span(p, zc, l.t, paraxial_span(p, 0, zc, v));
    return paraxial_span(p, 0, l.t, v);
}

struct LensFirstOrder {
    Real image_focal_length, bfl, ffl, front_principal, back_principal, paraxial_focus;
    Real pupil_z, pupil_magnification; // the exit pupil: where, and tan u / tan u'
};

// The back figures of a lens (the front ones from the lens turned round).
inline void paraxial_back(const Profile &p, const LensShape &l, Real N, Real &f_image, Real &bfl)
{
    const Real n1 = n_of(p, std::fabs(p.centre.z)), n2 = n_of(p, std::fabs(l.t - p.centre.z));
    // Height 1, parallel: p = -c1 (n1 - N) after the front surface.
    std::array<Real, 2> v{1, -l.c1 * (n1 - N)};
    v = paraxial_through(p, l, v);
    const Real u = (v[1] - v[0] * l.c2 * (N - n2)) / N; // slope after the back surface
    f_image = -1 / u;
    bfl = -v[0] / u;
}

inline LensFirstOrder lens_first_order(const Profile &p, const LensShape &l, Real N)
{
    LensFirstOrder f;
    paraxial_back(p, l, N, f.image_focal_length, f.bfl);
    Profile turned = p;
    turned.centre.z = static_cast<double>(l.t - p.centre.z);
    Real f_front;
    paraxial_back(turned, {l.t, -l.c2, -l.c1}, N, f_front, f.ffl);
    f.paraxial_focus = l.t + f.bfl;
    f.back_principal = f.paraxial_focus - f.image_focal_length;
    f.front_principal = -f.ffl + f_front;
    // The pupil ray: through the front vertex at slope 1 (p = N there,
    // unchanged by the surface at height 0).
    const Real n2 = n_of(p, std::fabs(l.t - p.centre.z));
    const std::array<Real, 2> v = paraxial_through(p, l, {0, N});
    const Real u = (v[1] - v[0] * l.c2 * (N - n2)) / N;
    f.pupil_z = l.t - v[0] / u;
    f.pupil_magnification = 1 / u;
    return f;
}

} // namespace testing_support

#endif
