// trace_geometry.cpp -- the element's boundary as the tracer meets it:
// where a point is, the normals, refraction, and crossings of a line.
#include "trace_geometry.h"

#include <algorithm>
#include <cmath>

namespace grin {

namespace {

// Roots of a t^2 + 2 b t + c = 0 without cancellation; returns how many.
int solve_quadratic(double a, double b, double c, double t[2])
{
    if (a == 0) {
        if (b == 0)
            return 0;
        t[0] = -c / (2 * b);
        return 1;
    }
    const double disc = b * b - a * c;
    if (!(disc >= 0))
        return 0;
    const double w = -b - std::copysign(std::sqrt(disc), b);
    t[0] = w / a;
    if (w == 0)
        return 1;
    t[1] = c / w;
    return 2;
}

// The crossing o + t d carries the rounding of o's distance from the
// surface (an on-axis ray from z = -1 met a vertex at z = 0 as 2.2e-16).
// Where the surface is flatter than 45 degrees, the ray fixes x and y well
// and z is put back on the surface from them: the cap's vertex plus its
// sag, the ball's centre plus or minus sqrt(R^2 - h^2); an on-axis ray
// then meets a vertex or a pole exactly.
Vec3 onto_surface(const Shape &s, Face face, const Vec3 &p)
{
    if (face == Face::rim)
        return p;
    if (face == Face::sphere) {
        const double dx = p.x - s.centre.x, dy = p.y - s.centre.y, h2 = dx * dx + dy * dy;
        const double r2 = s.radius * s.radius;
        if (!(h2 < 0.5 * r2))
            return p;
        return {p.x, p.y, s.centre.z + std::copysign(std::sqrt(r2 - h2), p.z - s.centre.z)};
    }
    const double c = face == Face::front ? s.c1 : s.c2;
    const double z0 = face == Face::front ? 0 : s.thickness;
    const double h2 = p.x * p.x + p.y * p.y;
    if (!(c * c * h2 < 0.5))
        return p;
    return {p.x, p.y, z0 + sag(c, h2)};
}

// Keeps the nearest crossing in the wanted sense.  A root a rounding error
// behind the origin is the origin itself (a ray started on the surface).
struct Search {
    const Shape &s;
    const Vec3 &o, &d;
    bool inwards;
    double behind; // how far behind the origin a root still counts
    Hit best;

    void consider(double t, Face face)
    {
        if (!(t >= -behind) || !(t < best.t))
            return;
        t = std::max(t, 0.0);
        const Vec3 p = onto_surface(s, face, o + t * d);
        const double cos_out = dot(d, outward_normal(s, face, p));
        if (inwards ? !(cos_out < 0) : !(cos_out > 0))
            return;
        best = {true, t, face, p};
    }
};

// A lens surface of curvature c, vertex at z0: the cap on the vertex's
// side of the sphere, within the semi-diameter.
void cross_cap(Search &search, double c, double z0, Face face)
{
    const Vec3 &o = search.o, &d = search.d;
    const Vec3 q{o.x, o.y, o.z - z0};
    double t[2];
    const int count = solve_quadratic(c, c * dot(q, d) - d.z, c * dot(q, q) - 2 * q.z, t);
    for (int i = 0; i < count; ++i) {
        const Vec3 p = o + t[i] * d;
        if (p.x * p.x + p.y * p.y <= search.s.sd2 && c * (p.z - z0) < 1)
            search.consider(t[i], face);
    }
}

} // namespace

double sag(double c, double h2)
{
    const double q = 1 - c * c * h2;
    return c * h2 / (1 + std::sqrt(q > 0 ? q : 0));
}

Shape shape_of(const Element &e)
{
    Shape s{};
    s.kind = e.kind;
    if (e.kind == Element::Kind::ball) {
        s.centre = e.ball.centre;
        s.radius = e.ball.radius;
        s.half_inv_r = 0.5 / s.radius;
        s.size = s.radius;
    } else {
        s.thickness = e.lens.thickness;
        s.c1 = e.lens.c1;
        s.c2 = e.lens.c2;
        s.sd = e.lens.semi_diameter;
        s.sd2 = s.sd * s.sd;
        s.half_inv_sd = 0.5 / s.sd;
        s.z_rim_front = sag(s.c1, s.sd2);
        s.z_rim_back = s.thickness + sag(s.c2, s.sd2);
        const Bounds b = bounds(e);
        s.size = std::max(s.sd, b.z_max - b.z_min);
    }
    return s;
}

Where where(const Shape &s, const Vec3 &p)
{
    if (s.kind == Element::Kind::ball) {
        // (|p - c|^2 - R^2) / 2R: the distance to second order, no root.
        const Vec3 q = p - s.centre;
        return {(dot(q, q) - s.radius * s.radius) * s.half_inv_r, Face::sphere};
    }
    const double h2 = p.x * p.x + p.y * p.y;
    Where w{sag(s.c1, h2) - p.z, Face::front};
    const double back = p.z - (s.thickness + sag(s.c2, h2));
    if (back > w.distance)
        w = {back, Face::back};
    const double rim = (h2 - s.sd2) * s.half_inv_sd;
    if (rim > w.distance)
        w = {rim, Face::rim};
    return w;
}

Level level(const Shape &s, Face face, const Vec3 &p)
{
    switch (face) {
    case Face::sphere: {
        const Vec3 q = p - s.centre;
        return {(dot(q, q) - s.radius * s.radius) * s.half_inv_r, (2 * s.half_inv_r) * q};
    }
    case Face::front: // the cap's sphere about (0, 0, 1/c): inside it for c > 0
        return {0.5 * (s.c1 * dot(p, p) - 2 * p.z), Vec3{s.c1 * p.x, s.c1 * p.y, s.c1 * p.z - 1}};
    case Face::back: {
        const Vec3 q{p.x, p.y, p.z - s.thickness};
        return {-0.5 * (s.c2 * dot(q, q) - 2 * q.z), Vec3{-s.c2 * q.x, -s.c2 * q.y, 1 - s.c2 * q.z}};
    }
    case Face::rim:
        break;
    }
    return {(p.x * p.x + p.y * p.y - s.sd2) * s.half_inv_sd, (2 * s.half_inv_sd) * Vec3{p.x, p.y, 0}};
}

// A surface of curvature c with its vertex at z0 is c (x^2 + y^2 +
// (z-z0)^2) - 2 (z - z0) = 0, whose gradient stays finite for the plane
// c = 0; on the cap it points out of the front and into the back.
Vec3 outward_normal(const Shape &s, Face face, const Vec3 &p)
{
    switch (face) {
    case Face::sphere:
        return normalized(p - s.centre);
    case Face::front:
        return normalized(Vec3{s.c1 * p.x, s.c1 * p.y, s.c1 * p.z - 1});
    case Face::back:
        return normalized(Vec3{-s.c2 * p.x, -s.c2 * p.y, 1 - s.c2 * (p.z - s.thickness)});
    case Face::rim:
        break;
    }
    return normalized(Vec3{p.x, p.y, 0});
}

bool refract(const Vec3 &d, Vec3 m, double n1, double n2, Vec3 *t)
{
    constexpr double grazing = 0x1p-40;
    double cos_i = -dot(d, m);
    if (cos_i < 0) {
        m = -m;
        cos_i = -cos_i;
    }
    // t = eta d_t - cos(t) m, d_t = d + cos(i) m being d's part along the
    // surface and sin(t) = eta sin(i); for eta > 1 the same over eta, so
    // that neither an index ratio of 1e300 nor its inverse overflows.
    const double eta = n1 / n2;
    const double sin_t = eta * std::sqrt(std::max(0.0, 1 - cos_i * cos_i));
    const double k = 1 - sin_t * sin_t;
    // k = cos^2(t) carries the rounding of the indices and of sin(i): a
    // ray exactly at the critical angle comes out with k of either sign,
    // and as large as 12 units in 1's last place where n(r) at the surface
    // is a difference (1.6 - 0.3 r^2 = 0.4).  Grazing is total internal
    // reflection, and so is a ray that such rounding cannot tell from one:
    // cos(t) below 2^-20, within 1e-6 rad of the surface.
    if (!(k > grazing))
        return false;
    const Vec3 along = d + cos_i * m;
    const Vec3 u = eta <= 1 ? eta * along - std::sqrt(k) * m : along - (std::sqrt(k) / eta) * m;
    const double scale = std::max({std::fabs(u.x), std::fabs(u.y), std::fabs(u.z)});
    *t = normalized(u / scale);
    return true;
}

Hit first_crossing(const Shape &s, const Vec3 &o, const Vec3 &d, bool inwards)
{
    Search search{s, o, d, inwards, 1e-13 * s.size, {}};
    double t[2];
    if (s.kind == Element::Kind::ball) {
        const Vec3 q = o - s.centre;
        const int count = solve_quadratic(1, dot(q, d), dot(q, q) - s.radius * s.radius, t);
        for (int i = 0; i < count; ++i)
            search.consider(t[i], Face::sphere);
        return search.best;
    }
    cross_cap(search, s.c1, 0, Face::front);
    cross_cap(search, s.c2, s.thickness, Face::back);
    const int count = solve_quadratic(d.x * d.x + d.y * d.y, o.x * d.x + o.y * d.y,
                                      o.x * o.x + o.y * o.y - s.sd2, t);
    for (int i = 0; i < count; ++i) {
        const double z = o.z + t[i] * d.z;
        if (z >= s.z_rim_front && z <= s.z_rim_back)
            search.consider(t[i], Face::rim);
    }
    return search.best;
}

} // namespace grin
