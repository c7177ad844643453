// trace_geometry.h -- the element's boundary as the tracer uses it: where
// a point is, the surface normals, refraction, and where a straight line
// crosses the boundary inwards or outwards.
#ifndef GRINPROBE_TRACE_GEOMETRY_H
#define GRINPROBE_TRACE_GEOMETRY_H

#include <cmath>

#include "element.h"

namespace grin {

// Which part of the boundary.
enum class Face { sphere, front, back, rim };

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

Shape shape_of(const Element &element);

// Where p is: a signed distance, < 0 inside, 0 on the boundary, > 0
// outside, and near the boundary within a small factor of the distance to
// it; face is the part of the boundary that decides.
struct Where {
    double distance;
    Face face;
};
Where where(const Shape &s, const Vec3 &p);

// The face's surface as a level set through p: f < 0 on the element's
// side, 0 on the surface, and |grad f| = 1 on it (the sphere's (|q|^2 -
// R^2) / 2R, a cap's (c |q|^2 - 2 q.z) / 2 about its vertex, the rim's
// (x^2 + y^2 - sd^2) / 2 sd), each exact in its gradient: for Newton's
// method along a path to the face.
struct Level {
    double f;
    Vec3 grad;
};
Level level(const Shape &s, Face face, const Vec3 &p);

// The outward unit normal of the face at p.
Vec3 outward_normal(const Shape &s, Face face, const Vec3 &p);

// The vector form of Snell's law: unit d from index n1 into index n2
// across a surface of unit normal m (either orientation).  False for
// total internal reflection: beyond the critical angle, at it (grazing),
// and within the rounding of it.
bool refract(const Vec3 &d, Vec3 m, double n1, double n2, Vec3 *t);

// A point of the boundary on a straight line.
struct Hit {
    bool found = false;
    double t = HUGE_VAL; // distance along the line's unit direction
    Face face = Face::sphere;
    Vec3 p{};
};

// The first point at distance t >= 0 along the line from o in unit
// direction d where the line crosses the boundary inwards (entering) or
// outwards (leaving).  A line that only touches, or starts on the boundary
// heading the other way, has no such crossing there.
Hit first_crossing(const Shape &s, const Vec3 &o, const Vec3 &d, bool inwards);

// Height above the vertex of a surface of curvature c at squared height
// h2: c h2 / (1 + sqrt(1 - c^2 h2)), exact as c -> 0 (a plane).  Clamped
// beyond the sphere's equator, where only the root finder looks.
double sag(double c, double h2);

} // namespace grin

#endif
