// element.h -- one element of a gradient-index material: a ball, or a lens
// of two spherical or plane surfaces; whether it can exist, its extent and
// its outline.
//
// Geometry: a lens has its front vertex at z = 0 and its back vertex at
// z = thickness; a curvature c > 0 puts a surface's centre of curvature on
// the +z side.
#ifndef GRINPROBE_ELEMENT_H
#define GRINPROBE_ELEMENT_H

#include <string>
#include <vector>

#include "vec3.h"

namespace grin {

// A ball of the material: centre and radius.
struct Ball {
    Vec3 centre;
    double radius;
};

// A lens: front surface with its vertex at z = 0 and curvature c1, back
// surface with its vertex at z = thickness and curvature c2 (0 = plane),
// both cut off at the semi-diameter.
struct Lens {
    double thickness;
    double c1;
    double c2;
    double semi_diameter;
};

struct Element {
    enum class Kind { ball, lens } kind;
    Ball ball;
    Lens lens;
};

// Empty when the element can exist; otherwise why not, naming the
// offending quantity (e.g. "semi-diameter 3 exceeds the front surface's
// radius 2").
std::string why_invalid(const Element &element);

// The element's extent along z and in y, for framing pictures and fans.
struct Bounds {
    double z_min, z_max, y_max;
};
Bounds bounds(const Element &element);

// The element's length scale: the ball's radius; the smaller of a lens's
// thickness and semi-diameter.  Steps are multiples of it, and the exit
// crossing is found to 1e-12 of the element's largest dimension.
double scale(const Element &element);

// Whether p lies strictly inside the element.
bool inside(const Element &element, const Vec3 &p);

// The element's section by the plane x = 0 as a closed polygon of points
// (x = 0), in order around it; at least `count` points.
std::vector<Vec3> meridional_outline(const Element &element, int count);

} // namespace grin

#endif
