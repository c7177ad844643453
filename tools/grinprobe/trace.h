// trace.h -- rays through one element of a gradient-index material.
//
// The element (a ball, or a lens of two spherical or plane surfaces) sits in
// a homogeneous medium.  At each surface a ray is refracted by the vector
// form of Snell's law; inside it follows the ray equation
//
//     d/ds (n dr/ds) = grad n
//
// integrated by the Runge-Kutta scheme of Sharma, Kumar and Ghatak (Appl.
// Opt. 21, 984, 1982): with the optical ray vector T = n dr/ds and the
// parameter dt = ds/n, r'' = D(r) = n grad n, so each step costs exactly
// three evaluations of n grad n.  The tracer knows nothing of plug-ins or
// command lines: the material reaches it as an IndexField.
#ifndef GRINPROBE_TRACE_H
#define GRINPROBE_TRACE_H

#include <string>
#include <vector>

#include "vec3.h"

namespace grin {

// n and n grad n at a point, from whatever provides them.
struct IndexField {
    void (*eval)(const void *context, const Vec3 &p, double *n, Vec3 *ngradn);
    const void *context;
};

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

struct Ray {
    Vec3 origin;
    Vec3 direction; // need not be unit
};

enum class RayStatus { ok, missed, vignetted, total_internal_reflection };

// "ok", "missed", "vignetted", "total internal reflection".
const char *to_string(RayStatus status);

struct TraceOptions {
    double step = 0;          // Runge-Kutta step, in length units; 0 = default_step
    double outside_index = 1; // index of the surrounding medium
    bool keep_path = false;   // record the points for drawing
};

struct RayTrace {
    RayStatus status = RayStatus::missed;
    Vec3 entry{};            // where the ray enters the element
    Vec3 exit{};             // where it leaves
    Vec3 direction{};        // unit direction after leaving
    double optical_path = 0; // integral of n ds inside the element
    int steps = 0;           // Runge-Kutta steps taken
    double drift = 0;        // largest | |T| - n | along the path
    std::vector<Vec3> path;  // entry, each step, exit (with keep_path)
};

// The step that keeps a ball lens's exit direction within 1e-9 rad of
// the exact solution.
double default_step(const Element &element);

RayTrace trace_ray(const IndexField &field, const Element &element, const Ray &ray,
                   const TraceOptions &options);

// count rays parallel to the z axis, tilted by angle_deg about the x axis,
// spread evenly across the aperture in the y-z plane, starting in front
// of the element.
std::vector<Ray> ray_fan(const Element &element, int count, double angle_deg);

} // namespace grin

#endif
