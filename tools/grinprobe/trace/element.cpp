// element.cpp -- the element: whether it can exist, its extent and outline.
#include "element.h"

#include <algorithm>
#include <cmath>

#include "angle.h"
#include "format.h"
#include "trace_geometry.h"

namespace grin {

namespace {

// The tracer squares lengths (distances, sags, intersections), so they stay
// well inside the range where a square is a normal double.
constexpr double longest_length = 1e100, shortest_length = 1e-100;

// Empty when a length of the element is within that range.
std::string why_out_of_range(const std::string &what, double length)
{
    if (std::fabs(length) > longest_length)
        return what + " " + format_double(length) + " is beyond 1e100: give lengths in a larger unit";
    if (length != 0 && std::fabs(length) < shortest_length)
        return what + " " + format_double(length) + " is below 1e-100: give lengths in a smaller unit";
    return {};
}

} // namespace

std::string why_invalid(const Element &element)
{
    if (element.kind == Element::Kind::ball) {
        const Ball &b = element.ball;
        if (!finite(b.centre))
            return "ball centre " + list_text(to_array(b.centre)) + " is not finite";
        if (!std::isfinite(b.radius))
            return "ball radius " + format_double(b.radius) + " is not finite";
        if (!(b.radius > 0))
            return "ball radius " + format_double(b.radius) + " is not positive";
        if (std::string why = why_out_of_range("ball radius", b.radius); !why.empty())
            return why;
        return why_out_of_range("ball centre z", std::fabs(b.centre.z) + b.radius);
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
    for (const auto &v : {values[0], values[3]})
        if (std::string why = why_out_of_range(std::string("lens ") + v.name, v.value); !why.empty())
            return why;
    // A curvature is the inverse of a length: a plane (0) or a flat one is
    // fine, a radius below the shortest length is not.
    for (const auto &v : {values[1], values[2]})
        if (std::fabs(v.value) > 1 / shortest_length)
            return std::string("lens ") + v.name + " " + format_double(v.value) +
                   " is beyond 1e100: give lengths in a smaller unit";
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

bool inside(const Element &element, const Vec3 &p) { return where(shape_of(element), p).distance < 0; }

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

} // namespace grin
