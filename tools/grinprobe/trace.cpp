// trace.cpp -- the element's geometry, refraction at its surfaces, and the
// Runge-Kutta march between them.
//
// Inside, with T = n dr/ds and dt = ds/n, one step of dt is
//
//     A = dt D(r)
//     B = dt D(r + dt T/2 + dt A/8)
//     C = dt D(r + dt T + dt B/2)
//     r <- r + dt (T + (A + 2B)/6),   T <- T + (A + 4B + C)/6
//
// and the optical path gains dt (n(r)^2 + 4 n_B^2 + n_C^2)/6, Simpson's rule
// for the integral of n^2 dt on the same three evaluations: the O(dt^3)
// errors of the B and C points cancel in that combination, so the path is
// as accurate as the position.  The D at the end of a step is the next
// step's A, so a step costs three evaluations.  When a step ends outside,
// the crossing is found on the partial step from the last point inside: a
// partial step of tau is the same formula with dt replaced by tau, and
// regula falsi (the Illinois variant) on tau drives the boundary function
// to zero.
#include "trace.h"

#include <algorithm>
#include <cmath>

#include "format.h"

namespace grin {

namespace {

constexpr double pi = 3.14159265358979323846;

// The crossing is accepted within this fraction of the element's size (a
// tenth of the 1e-12 promised, for the rounding of the last digits).
constexpr double crossing_tolerance = 1e-13;

// A ray still inside after a path this many element sizes long is lost.
constexpr double path_budget = 1000;

// Which part of the boundary.
enum class Face { sphere, front, back, rim };

// Height above the vertex of a surface of curvature c at squared height
// h2: c h2 / (1 + sqrt(1 - c^2 h2)), which is exact as c -> 0 (a plane).
// Clamped beyond the sphere's equator, where only the root finder looks.
double sag(double c, double h2)
{
    const double q = 1 - c * c * h2;
    return c * h2 / (1 + std::sqrt(q > 0 ? q : 0));
}

// The element with the quantities the tracer uses on every step.
struct Shape {
    Element::Kind kind;
    Vec3 centre;        // ball
    double radius;      // ball
    double half_inv_r;  // 1 / (2 radius)
    double thickness;   // lens
    double c1, c2;      // lens
    double sd, sd2;     // lens: semi-diameter and its square
    double half_inv_sd; // 1 / (2 sd)
    double z_rim_front, z_rim_back;
    double size;        // the largest dimension
};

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

// Where p is: g < 0 inside, 0 on the boundary, > 0 outside, and near the
// boundary within a small factor of the distance to it; face is the part
// of the boundary that decides.
struct Where {
    double g;
    Face face;
};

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
    if (back > w.g)
        w = {back, Face::back};
    const double rim = (h2 - s.sd2) * s.half_inv_sd;
    if (rim > w.g)
        w = {rim, Face::rim};
    return w;
}

// A normal of the face at p (either orientation; refract orients it).  A
// surface of curvature c with its vertex at z0 is c (x^2 + y^2 + (z-z0)^2)
// - 2 (z - z0) = 0, whose gradient stays finite for the plane c = 0.
Vec3 normal(const Shape &s, Face face, const Vec3 &p)
{
    switch (face) {
    case Face::sphere:
        return normalized(p - s.centre);
    case Face::front:
        return normalized(Vec3{s.c1 * p.x, s.c1 * p.y, s.c1 * p.z - 1});
    case Face::back:
        return normalized(Vec3{s.c2 * p.x, s.c2 * p.y, s.c2 * (p.z - s.thickness) - 1});
    case Face::rim:
        break;
    }
    return normalized(Vec3{p.x, p.y, 0});
}

// The vector form of Snell's law: unit d from index n1 into index n2
// across a surface of unit normal m.  False for total internal reflection.
bool refract(const Vec3 &d, Vec3 m, double n1, double n2, Vec3 *t)
{
    double cos_i = -dot(d, m);
    if (cos_i < 0) {
        m = -m;
        cos_i = -cos_i;
    }
    const double eta = n1 / n2;
    const double k = 1 - eta * eta * (1 - cos_i * cos_i);
    if (k < 0)
        return false;
    *t = normalized(eta * d + (eta * cos_i - std::sqrt(k)) * m);
    return true;
}

struct Hit {
    bool found = false;
    double t = HUGE_VAL;
    Face face = Face::sphere;
    Vec3 p{};
};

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

void keep_nearer(Hit &best, double t, Face face, const Vec3 &p)
{
    if (t >= 0 && t < best.t) {
        best.found = true;
        best.t = t;
        best.face = face;
        best.p = p;
    }
}

// A lens surface of curvature c, vertex at z0: the cap on the vertex's
// side of the sphere, within the semi-diameter.
void hit_cap(const Shape &s, double c, double z0, Face face, const Vec3 &o, const Vec3 &d,
             Hit &best)
{
    const Vec3 q{o.x, o.y, o.z - z0};
    double t[2];
    const int count = solve_quadratic(c, c * dot(q, d) - d.z, c * dot(q, q) - 2 * q.z, t);
    for (int i = 0; i < count; ++i) {
        const Vec3 p = o + t[i] * d;
        if (p.x * p.x + p.y * p.y <= s.sd2 && c * (p.z - z0) < 1)
            keep_nearer(best, t[i], face, p);
    }
}

// The first point of the element's boundary on the ray from o along unit
// d, o being outside.
Hit first_hit(const Shape &s, const Vec3 &o, const Vec3 &d)
{
    Hit best;
    double t[2];
    if (s.kind == Element::Kind::ball) {
        const Vec3 q = o - s.centre;
        const int count = solve_quadratic(1, dot(q, d), dot(q, q) - s.radius * s.radius, t);
        for (int i = 0; i < count; ++i)
            keep_nearer(best, t[i], Face::sphere, o + t[i] * d);
        return best;
    }
    hit_cap(s, s.c1, 0, Face::front, o, d, best);
    hit_cap(s, s.c2, s.thickness, Face::back, o, d, best);
    const int count = solve_quadratic(d.x * d.x + d.y * d.y, o.x * d.x + o.y * d.y,
                                      o.x * o.x + o.y * o.y - s.sd2, t);
    for (int i = 0; i < count; ++i) {
        const Vec3 p = o + t[i] * d;
        if (p.z >= s.z_rim_front && p.z <= s.z_rim_back)
            keep_nearer(best, t[i], Face::rim, p);
    }
    return best;
}

bool usable(double n, const Vec3 &ngradn) { return std::isfinite(n) && n > 0 && finite(ngradn); }

// A direction scaled so that its length neither overflows nor underflows.
Vec3 unit(const Vec3 &d)
{
    const double m = std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    return normalized(d / m);
}

std::string triple(const Vec3 &v)
{
    return format_double(v.x) + "," + format_double(v.y) + "," + format_double(v.z);
}

// One Runge-Kutta step of tau from (r, T), where the field is n, D.
struct Step {
    Vec3 r, T;
    double optical_path; // gain of the integral of n^2 dt
};

Step rk_step(const IndexField &field, const Vec3 &r, const Vec3 &T, double n, const Vec3 &D,
             double tau)
{
    const Vec3 A = tau * D;
    double nb, nc;
    Vec3 Db, Dc;
    field.eval(field.context, r + (0.5 * tau) * T + (0.125 * tau) * A, &nb, &Db);
    const Vec3 B = tau * Db;
    field.eval(field.context, r + tau * T + (0.5 * tau) * B, &nc, &Dc);
    const Vec3 C = tau * Dc;
    return {r + tau * (T + (A + 2.0 * B) / 6.0), T + (A + 4.0 * B + C) / 6.0,
            tau / 6.0 * (n * n + 4.0 * nb * nb + nc * nc)};
}

} // namespace

std::string why_invalid(const Element &element)
{
    if (element.kind == Element::Kind::ball) {
        const Ball &b = element.ball;
        if (!finite(b.centre))
            return "ball centre " + triple(b.centre) + " is not finite";
        if (!std::isfinite(b.radius))
            return "ball radius " + format_double(b.radius) + " is not finite";
        if (!(b.radius > 0))
            return "ball radius " + format_double(b.radius) + " is not positive";
        return {};
    }
    const Lens &l = element.lens;
    const struct {
        const char *name;
        double value;
    } values[] = {{"thickness", l.thickness},
                  {"front curvature", l.c1},
                  {"back curvature", l.c2},
                  {"semi-diameter", l.semi_diameter}};
    for (const auto &v : values)
        if (!std::isfinite(v.value))
            return std::string("lens ") + v.name + " " + format_double(v.value) + " is not finite";
    if (!(l.thickness > 0))
        return "lens thickness " + format_double(l.thickness) + " is not positive";
    if (!(l.semi_diameter > 0))
        return "lens semi-diameter " + format_double(l.semi_diameter) + " is not positive";
    const struct {
        const char *name;
        double c;
    } surfaces[] = {{"front", l.c1}, {"back", l.c2}};
    for (const auto &s : surfaces)
        if (std::fabs(s.c) * l.semi_diameter >= 1)
            return "lens semi-diameter " + format_double(l.semi_diameter) +
                   " is not less than the " + s.name + " surface's radius " +
                   format_double(1 / std::fabs(s.c)) + ": the surface cannot reach it";
    // The thickness T + sag2(h) - sag1(h) changes monotonically with h (its
    // derivative has the sign of c2 - c1), so the vertex and the edge are
    // the places to look.
    const double h2 = l.semi_diameter * l.semi_diameter;
    const double edge = l.thickness + sag(l.c2, h2) - sag(l.c1, h2);
    if (!(edge > 0))
        return "lens surfaces cross within the semi-diameter: edge thickness " +
               format_double(edge) + " at semi-diameter " + format_double(l.semi_diameter);
    return {};
}

Bounds bounds(const Element &element)
{
    if (element.kind == Element::Kind::ball) {
        const Ball &b = element.ball;
        return {b.centre.z - b.radius, b.centre.z + b.radius,
                std::hypot(b.centre.x, b.centre.y) + b.radius};
    }
    const Lens &l = element.lens;
    const double h2 = l.semi_diameter * l.semi_diameter;
    return {std::min(0.0, sag(l.c1, h2)), std::max(l.thickness, l.thickness + sag(l.c2, h2)),
            l.semi_diameter};
}

double scale(const Element &element)
{
    if (element.kind == Element::Kind::ball)
        return element.ball.radius;
    return std::min(element.lens.thickness, element.lens.semi_diameter);
}

bool inside(const Element &element, const Vec3 &p) { return where(shape_of(element), p).g < 0; }

std::vector<Vec3> meridional_outline(const Element &element, int count)
{
    std::vector<Vec3> points;
    const int m = std::max(count, 8);
    if (element.kind == Element::Kind::ball) {
        const Ball &b = element.ball;
        for (int i = 0; i < m; ++i) {
            const double phi = 2 * pi * i / m;
            points.push_back({0, b.centre.y + b.radius * std::sin(phi),
                              b.centre.z + b.radius * std::cos(phi)});
        }
        return points;
    }
    const Lens &l = element.lens;
    const int half = (m + 1) / 2;
    for (int i = 0; i < half; ++i) {
        const double y = l.semi_diameter * (2.0 * i / (half - 1) - 1);
        points.push_back({0, y, sag(l.c1, y * y)});
    }
    for (int i = 0; i < half; ++i) {
        const double y = l.semi_diameter * (1 - 2.0 * i / (half - 1));
        points.push_back({0, y, l.thickness + sag(l.c2, y * y)});
    }
    return points;
}

std::string why_invalid(const Ray &ray)
{
    if (!finite(ray.origin))
        return "ray origin " + triple(ray.origin) + " is not finite";
    if (!finite(ray.direction))
        return "ray direction " + triple(ray.direction) + " is not finite";
    if (ray.direction.x == 0 && ray.direction.y == 0 && ray.direction.z == 0)
        return "ray direction " + triple(ray.direction) + " has no length";
    return {};
}

const char *to_string(RayStatus status)
{
    switch (status) {
    case RayStatus::ok:
        return "ok";
    case RayStatus::missed:
        return "missed";
    case RayStatus::vignetted:
        return "vignetted";
    case RayStatus::total_internal_reflection:
        return "total internal reflection";
    case RayStatus::step_limit:
        return "step limit";
    case RayStatus::invalid_index:
        return "invalid index";
    }
    return "?";
}

double default_step(const Element &element) { return scale(element) / 64; }

RayTrace trace_ray(const IndexField &field, const Element &element, const Ray &ray,
                   const TraceOptions &options)
{
    RayTrace out;
    if (!finite(ray.origin) || !finite(ray.direction) ||
        (ray.direction.x == 0 && ray.direction.y == 0 && ray.direction.z == 0))
        return out;
    const Shape s = shape_of(element);
    const Vec3 d = unit(ray.direction);
    const double n_out = options.outside_index;
    const double h = options.step > 0 ? options.step : default_step(element);
    const double tolerance = crossing_tolerance * s.size;

    // Where the ray starts inside, and along which unit direction.
    Vec3 r = ray.origin;
    const bool starts_inside = where(s, r).g < 0;
    Face face = Face::sphere;
    if (!starts_inside) {
        const Hit hit = first_hit(s, ray.origin, d);
        if (!hit.found)
            return out;
        r = hit.p;
        face = hit.face;
    }
    out.entry = r;
    out.has_entry = true;
    if (options.keep_path)
        out.path.push_back(r);
    if (face == Face::rim) {
        out.status = RayStatus::vignetted;
        return out;
    }

    double n;
    Vec3 D;
    field.eval(field.context, r, &n, &D);
    if (!usable(n, D)) {
        out.status = RayStatus::invalid_index;
        return out;
    }
    Vec3 t = d;
    if (!starts_inside && !refract(d, normal(s, face, r), n_out, n, &t)) {
        out.status = RayStatus::total_internal_reflection;
        return out;
    }

    Vec3 T = n * t;
    const double dt = h / n;
    const double length_budget = path_budget * s.size;
    double length = 0;
    double opl = 0;
    double drift = 0;
    int steps = 0;
    Step last{};
    double g_last = 0;
    for (;;) {
        if (steps >= options.max_steps || length > length_budget) {
            out.status = RayStatus::step_limit;
            out.optical_path = opl;
            out.steps = steps;
            out.drift = drift;
            return out;
        }
        last = rk_step(field, r, T, n, D, dt);
        if (!finite(last.r) || !finite(last.T)) {
            out.status = RayStatus::invalid_index;
            break;
        }
        g_last = where(s, last.r).g;
        if (!(g_last < 0))
            break;
        double n1;
        Vec3 D1;
        field.eval(field.context, last.r, &n1, &D1);
        if (!usable(n1, D1)) {
            out.status = RayStatus::invalid_index;
            break;
        }
        r = last.r;
        T = last.T;
        n = n1;
        D = D1;
        opl += last.optical_path;
        ++steps;
        const double T_length = norm(T);
        drift = std::max(drift, std::fabs(T_length - n));
        length += dt * T_length;
        if (options.keep_path)
            out.path.push_back(r);
    }
    if (out.status == RayStatus::invalid_index) {
        out.optical_path = opl;
        out.steps = steps;
        out.drift = drift;
        return out;
    }

    // The last step ended on or beyond the boundary: find the partial step
    // tau in (0, dt] that ends on it.  a is inside, b on or outside; the
    // Illinois rule halves the stale end's g so both ends keep moving.
    double a = 0, b = dt;
    double ga = where(s, r).g, gb = g_last;
    if (!(ga < 0))
        ga = -tolerance; // the entry point, a rounding error outside
    Step in{r, T, 0}, on = last;
    double g_in = ga, g_on = gb;
    int side = 0;
    for (int i = 0; i < 200 && g_on > tolerance && -g_in > tolerance; ++i) {
        double tau = (a * gb - b * ga) / (gb - ga);
        if (!(tau > a && tau < b))
            tau = 0.5 * (a + b);
        if (!(tau > a && tau < b))
            break; // the bracket is down to adjacent doubles
        const Step trial = rk_step(field, r, T, n, D, tau);
        const double g = where(s, trial.r).g;
        if (!(g == g)) {
            b = tau; // NaN: treat as outside, shrink towards the inside end
            gb *= 0.5;
            continue;
        }
        if (g < 0) {
            a = tau;
            ga = g;
            in = trial;
            g_in = g;
            if (side == -1)
                gb *= 0.5;
            side = -1;
        } else {
            b = tau;
            gb = g;
            on = trial;
            g_on = g;
            if (side == +1)
                ga *= 0.5;
            side = +1;
        }
    }
    const Step &cross = std::fabs(g_in) < std::fabs(g_on) ? in : on;
    const Vec3 exit = cross.r;
    face = where(s, exit).face;
    opl += cross.optical_path;
    ++steps;

    double n_exit;
    Vec3 D_exit;
    field.eval(field.context, exit, &n_exit, &D_exit);
    out.steps = steps;
    out.optical_path = opl;
    if (!usable(n_exit, D_exit) || !finite(cross.T)) {
        out.drift = drift;
        out.status = RayStatus::invalid_index;
        return out;
    }
    const double T_length = norm(cross.T);
    out.drift = std::max(drift, std::fabs(T_length - n_exit));
    out.exit = exit;
    out.has_exit = true;
    if (options.keep_path)
        out.path.push_back(exit);
    if (face == Face::rim) {
        out.status = RayStatus::vignetted;
        return out;
    }
    Vec3 t_out;
    if (!refract(cross.T / T_length, normal(s, face, exit), n_exit, n_out, &t_out)) {
        out.status = RayStatus::total_internal_reflection;
        return out;
    }
    out.direction = t_out;
    out.has_direction = true;
    out.status = RayStatus::ok;
    return out;
}

std::string why_invalid_fan(int count, double angle_deg)
{
    if (count < 1)
        return "fan of " + std::to_string(count) + " rays: need at least one";
    if (!std::isfinite(angle_deg))
        return "fan angle " + format_double(angle_deg) + " is not finite";
    if (!(std::fabs(angle_deg) < 90))
        return "fan angle " + format_double(angle_deg) +
               " degrees would not travel towards +z: need |angle| < 90";
    return {};
}

std::vector<Ray> ray_fan(const Element &element, int count, double angle_deg)
{
    std::vector<Ray> rays;
    if (!why_invalid_fan(count, angle_deg).empty())
        return rays;
    const double a = angle_deg * (pi / 180);
    const Vec3 d{0, std::sin(a), std::cos(a)};
    const Vec3 across{0, std::cos(a), -std::sin(a)};
    const Bounds b = bounds(element);
    const bool ball = element.kind == Element::Kind::ball;
    const Vec3 middle = ball ? element.ball.centre : Vec3{0, 0, 0};
    const Vec3 step = ball ? element.ball.radius * across : Vec3{0, element.lens.semi_diameter, 0};
    const double z_start = b.z_min - 0.5 * (b.z_max - b.z_min);
    for (int i = 0; i < count; ++i) {
        const Vec3 p = middle + (double(2 * i + 1 - count) / count) * step;
        rays.push_back({p - ((p.z - z_start) / d.z) * d, d});
    }
    return rays;
}

} // namespace grin
