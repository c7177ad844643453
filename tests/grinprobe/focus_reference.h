// focus_reference.h -- the focus figures made from rays worked out without
// the tracer: exact refraction through a homogeneous ball, the orbit
// quadrature of a spherically symmetric one (ball_quadrature.h), and
// (lens_reference.h) a lens's rays integrated in long double.  Each figure
// follows its definition in focus.h, summed in long double.
#ifndef GRINPROBE_TESTS_FOCUS_REFERENCE_H
#define GRINPROBE_TESTS_FOCUS_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "ball_quadrature.h"

namespace testing_support {

using Real = long double;

struct L3 {
    Real x, y, z;
};
inline L3 operator+(L3 a, L3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline L3 operator-(L3 a, L3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline L3 operator*(Real s, L3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline Real dot(L3 a, L3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Real length(L3 a) { return std::sqrt(dot(a, a)); }
inline L3 unit(L3 a) { return (1 / length(a)) * a; }
inline L3 to_l3(const Vec3 &v) { return {v.x, v.y, v.z}; }

// A ray after the element: where it left, its unit direction, and the
// optical path from the plane across the beam through the stop to there;
// ok false for a ray that did not get through.
struct ExitRay {
    L3 point, direction;
    Real path;
    bool ok = true;
};

// ---- The beam ------------------------------------------------------------------

// A pupil point of the entrance beam (tilted by a about the x axis) as a
// point of the plane across the beam through `stop`, and the direction.
struct BeamRay {
    L3 point, direction;
};
inline BeamRay beam_ray_at(L3 stop, Real tilt_rad, Real px, Real py)
{
    const L3 d{0, std::sin(tilt_rad), std::cos(tilt_rad)};
    const L3 across{0, std::cos(tilt_rad), -std::sin(tilt_rad)};
    return {stop + L3{px, 0, 0} + py * across, d};
}

// Cell centres of an n x n grid within the circle of radius A.
inline std::vector<std::pair<Real, Real>> pupil_cells(Real A, int n)
{
    std::vector<std::pair<Real, Real>> g;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const Real x = A * (2 * i + 1 - n) / n, y = A * (2 * j + 1 - n) / n;
            if (x * x + y * y <= A * A)
                g.push_back({x, y});
        }
    return g;
}

// ---- Exact refraction ----------------------------------------------------------

// Snell's law in vector form: unit d from n1 into n2 across a surface whose
// unit normal m points back into the first medium.  False beyond the
// critical angle.
inline bool snell(L3 d, L3 m, Real n1, Real n2, L3 &t)
{
    const Real eta = n1 / n2, cos_i = -dot(d, m);
    const Real k = 1 - eta * eta * (1 - cos_i * cos_i);
    if (!(k > 0))
        return false;
    t = eta * d + (eta * cos_i - std::sqrt(k)) * m;
    return true;
}

// A homogeneous ball of index n, radius R, centre c, in a medium N: the
// ray from the plane point p in unit direction d.  Straight chords between
// two refractions, everything in long double.
inline ExitRay glass_ball_ray(Real n, Real R, L3 c, Real N, L3 p, L3 d, L3 stop)
{
    ExitRay out;
    L3 w = p - c;
    Real b = dot(w, d), q = dot(w, w) - R * R;
    if (!(b * b - q > 0))
        return {{}, {}, 0, false};
    const Real t_in = -b - std::sqrt(b * b - q);
    const L3 e = p + t_in * d;
    L3 inside;
    if (!snell(d, (1 / R) * (e - c), N, n, inside))
        return {{}, {}, 0, false};
    const Real chord = -2 * dot(e - c, inside);
    const L3 x = e + chord * inside;
    L3 leaving;
    if (!snell(inside, (-1 / R) * (x - c), n, N, leaving))
        return {{}, {}, 0, false};
    return {x, leaving, N * dot(e - stop, d) + n * chord, true};
}

// ---- A spherically symmetric gradient ball by quadrature ---------------------

// The ray of a tilted beam through pupil point (px, py) of the plane
// across the beam through the centre: the on-axis ray through the same
// point turned by the tilt about the centre, the on-axis ray being the
// quadrature's meridional ray at distance b = |(px, py)| (ball_exit).
inline ExitRay gradient_ball_ray(const Profile &p, Real R, Real N, Real tilt_rad, Real px, Real py, int nodes = 96)
{
    const Real b = std::hypot(px, py);
    const Real ux = b > 0 ? px / b : 0, uy = b > 0 ? py / b : 0;
    L3 point, direction;
    Real path;
    if (b == 0) {
        // Through the centre, straight: from the plane through the centre
        // back to the front pole, then n integrated along the diameter.
        std::vector<double> x, w;
        gauss_legendre(nodes, x, w);
        Real inside = 0;
        for (int i = 0; i < nodes; ++i)
            inside += 2 * R * w[i] * p.n(static_cast<double>(R * x[i]));
        point = {0, 0, R};
        direction = {0, 0, 1};
        path = -N * R + inside;
    } else {
        const BallExit e = ball_exit(p, static_cast<double>(R), static_cast<double>(b), static_cast<double>(N), nodes);
        const Real i = std::asin(b / R);
        const Real polar = static_cast<Real>(e.point.z - p.centre.z); // R cos(polar)
        const Real across = static_cast<Real>(e.point.y - p.centre.y); // R sin(polar), towards the ray's side
        point = {across * ux, across * uy, polar};
        direction = {std::sin(static_cast<Real>(e.angle)) * ux, std::sin(static_cast<Real>(e.angle)) * uy,
                     std::cos(static_cast<Real>(e.angle))};
        path = -N * R * std::cos(i) + e.optical_path;
    }
    // Turn about the x axis through the centre by the tilt.
    auto turn = [&](L3 v) {
        return L3{v.x, v.y * std::cos(tilt_rad) + v.z * std::sin(tilt_rad),
                  -v.y * std::sin(tilt_rad) + v.z * std::cos(tilt_rad)};
    };
    const L3 c = to_l3(p.centre);
    return {c + turn(point), turn(direction), path, true};
}

// The paraxial limit of 1/f' (the reciprocal image-space focal length) of
// a ball about its profile's centre, from the ray invariant: with u = n r
// the sweep is 2 arccos(L/U) + 2 L int g(u) du / sqrt(u^2 - L^2), g =
// d ln(r/u)/du, so that as L = N b -> 0 the deviation over b tends to
//
//     2/R - 2 N / (n(R) R) - 2 N int_0^R n'(r) / (r n(r)^2) dr,
//
// finite when a1 = 0 (n'/r = 2 a2 + 3 a3 r + 4 a4 r^2, a polynomial), so
// Gauss-Legendre gives it to the rounding.
inline Real paraxial_ball_power(const Profile &p, Real R, Real N, int nodes = 48)
{
    std::vector<double> x, w;
    gauss_legendre(nodes, x, w);
    Real sum = 0;
    for (int i = 0; i < nodes; ++i) {
        const Real r = R * x[i];
        const Real n = p.n0 + r * (p.a[0] + r * (p.a[1] + r * (p.a[2] + r * p.a[3])));
        const Real dn_over_r = 2 * p.a[1] + r * (3 * p.a[2] + r * 4 * p.a[3]);
        sum += R * w[i] * dn_over_r / (n * n);
    }
    const Real n_R = p.n0 + R * (p.a[0] + R * (p.a[1] + R * (p.a[2] + R * p.a[3])));
    return 2 / R - 2 * N / (n_R * R) - 2 * N * sum;
}

// ---- Figures from exit rays ----------------------------------------------------

// Where a meridional ray crosses the axis.
inline Real axis_crossing(const ExitRay &r) { return r.point.z - r.point.y * r.direction.z / r.direction.y; }

inline L3 at_plane(const ExitRay &r, Real z)
{
    return r.point + ((z - r.point.z) / r.direction.z) * r.direction;
}

// The plane of the least RMS spot: the vertex of the mean squared distance
// from the centroid, a quadratic in z.
inline Real least_rms_plane(const std::vector<ExitRay> &rays)
{
    Real ax = 0, ay = 0, bx = 0, by = 0;
    const Real m = static_cast<Real>(rays.size());
    for (const ExitRay &r : rays) {
        const L3 a = at_plane(r, 0);
        ax += a.x / m, ay += a.y / m;
        bx += r.direction.x / r.direction.z / m, by += r.direction.y / r.direction.z / m;
    }
    Real ab = 0, bb = 0;
    for (const ExitRay &r : rays) {
        const L3 a = at_plane(r, 0);
        const Real dbx = r.direction.x / r.direction.z - bx, dby = r.direction.y / r.direction.z - by;
        ab += (a.x - ax) * dbx + (a.y - ay) * dby;
        bb += dbx * dbx + dby * dby;
    }
    return -ab / bb;
}

inline L3 centroid(const std::vector<ExitRay> &rays, Real z)
{
    L3 sum{0, 0, 0};
    for (const ExitRay &r : rays)
        sum = sum + at_plane(r, z);
    return (1 / static_cast<Real>(rays.size())) * sum;
}

struct SpotFigure {
    Real rms, geometric;
};
inline SpotFigure spot(const std::vector<ExitRay> &rays, Real z)
{
    const L3 c = centroid(rays, z);
    Real sum = 0, largest = 0;
    for (const ExitRay &r : rays) {
        const L3 p = at_plane(r, z) - c;
        sum += p.x * p.x + p.y * p.y;
        largest = std::max(largest, p.x * p.x + p.y * p.y);
    }
    return {std::sqrt(sum / static_cast<Real>(rays.size())), std::sqrt(largest)};
}

// The optical path on to the sphere about `image` through the exit
// pupil's centre (0, 0, pupil_z), crossed on the pupil's side.
inline Real path_to_sphere(const ExitRay &r, L3 image, Real pupil_z, Real N, L3 chief_direction)
{
    const L3 pupil{0, 0, pupil_z};
    const Real rho = length(image - pupil);
    const L3 w = r.point - image;
    const Real b = dot(w, r.direction), q = dot(w, w) - rho * rho;
    const Real root = std::sqrt(b * b - q);
    const bool real_image = dot(image - pupil, chief_direction) >= 0;
    return r.path + N * (real_image ? -b - root : -b + root);
}

struct WavefrontFigure {
    std::vector<Real> opd; // waves, against the chief ray
    Real rms, pv;          // piston and tilt removed
};

// OPD = (W_chief - W) / wavelength; then the plane c0 + c1 x + c2 y of
// least squares over the pupil (normal equations, 3 x 3) taken off.
inline WavefrontFigure wavefront(const std::vector<ExitRay> &rays, const ExitRay &chief,
                                 const std::vector<std::pair<Real, Real>> &pupil, L3 image, Real pupil_z,
                                 Real N, Real wave)
{
    WavefrontFigure f;
    const Real w0 = path_to_sphere(chief, image, pupil_z, N, chief.direction);
    Real a[3][4] = {};
    for (std::size_t i = 0; i < rays.size(); ++i) {
        f.opd.push_back((w0 - path_to_sphere(rays[i], image, pupil_z, N, chief.direction)) / wave);
        const Real row[3] = {1, pupil[i].first, pupil[i].second};
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k)
                a[j][k] += row[j] * row[k];
            a[j][3] += row[j] * f.opd.back();
        }
    }
    for (int j = 0; j < 3; ++j) // Gauss-Jordan, the matrix is positive definite
        for (int i = 0; i < 3; ++i)
            if (i != j) {
                const Real s = a[i][j] / a[j][j];
                for (int k = 0; k < 4; ++k)
                    a[i][k] -= s * a[j][k];
            }
    Real sum = 0, lo = HUGE_VALL, hi = -HUGE_VALL;
    for (std::size_t i = 0; i < rays.size(); ++i) {
        const Real e = f.opd[i] - (a[0][3] / a[0][0] + a[1][3] / a[1][1] * pupil[i].first +
                                   a[2][3] / a[2][2] * pupil[i].second);
        sum += e * e;
        lo = std::min(lo, e);
        hi = std::max(hi, e);
    }
    f.rms = std::sqrt(sum / static_cast<Real>(rays.size()));
    f.pv = hi - lo;
    return f;
}

} // namespace testing_support

#endif
