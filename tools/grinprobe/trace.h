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

// The element's length scale: the ball's radius; the smaller of a lens's
// thickness and semi-diameter.  Steps are multiples of it, and the exit
// crossing is found to 1e-12 of the element's largest dimension.
double scale(const Element &element);

// Whether p lies strictly inside the element.
bool inside(const Element &element, const Vec3 &p);

// The element's section by the plane x = 0 as a closed polygon of points
// (x = 0), in order around it; at least `count` points.
std::vector<Vec3> meridional_outline(const Element &element, int count);

struct Ray {
    Vec3 origin;
    Vec3 direction; // need not be unit
};

// Empty when the ray can be traced (finite origin, finite non-zero
// direction); otherwise why not ("direction 0,0,0 has no length").
std::string why_invalid(const Ray &ray);

// Most rays start outside the element and enter it at the first surface
// they meet.  A ray whose origin is inside starts there, unrefracted.
//
//   missed           never meets the element
//   vignetted        meets the rim of a lens instead of a surface, from
//                    outside or from inside
//   total internal reflection
//                    cannot pass a surface (going in, when the outside
//                    index is the higher, or going out)
//   step limit       still inside after max_steps steps or a path of a
//                    thousand times the element's size (a ray held in an
//                    orbit by the gradient, or a step far too small)
//   invalid index    the field gave a non-finite or non-positive n, or a
//                    non-finite n grad n, on the ray's path
enum class RayStatus {
    ok,
    missed,
    vignetted,
    total_internal_reflection,
    step_limit,
    invalid_index
};

// "ok", "missed", "vignetted", "total internal reflection", "step limit",
// "invalid index".
const char *to_string(RayStatus status);

struct TraceOptions {
    double step = 0;          // Runge-Kutta step, in length units; 0 = default_step
    double outside_index = 1; // index of the surrounding medium
    bool keep_path = false;   // record the points for drawing
    int max_steps = 10000000; // give up ("step limit") after this many steps
};

// What one ray did.  Only the fields whose has_ flag is set hold values:
// a missed ray has none; a ray stopped at its entry (vignetted or totally
// reflected there) has its entry only; one stopped inside (at the rim, by
// total internal reflection, the step limit or the field) has its entry
// and, except for the last two, its exit, the point where it stopped.
// optical_path, steps and drift are counted up to where the ray stopped.
struct RayTrace {
    RayStatus status = RayStatus::missed;
    Vec3 entry{};            // where the ray enters the element
    Vec3 exit{};             // where it leaves
    Vec3 direction{};        // unit direction after leaving
    double optical_path = 0; // integral of n ds inside the element
    int steps = 0;           // Runge-Kutta steps taken, the last partial one included
    double drift = 0;        // largest | |T| - n | along the path
    std::vector<Vec3> path;  // entry, each step, exit (with keep_path)
    bool has_entry = false;
    bool has_exit = false;
    bool has_direction = false; // only for status ok
};

// The step that keeps a ball lens's exit direction within 1e-9 rad of
// the exact solution.
double default_step(const Element &element);

RayTrace trace_ray(const IndexField &field, const Element &element, const Ray &ray,
                   const TraceOptions &options);

// count rays parallel to the z axis, tilted by angle_deg about the x axis,
// spread evenly across the aperture in the y-z plane, starting in front
// of the element.  A positive angle turns the rays towards +y: direction
// (0, sin a, cos a).  Across the aperture means: the i-th of count rays
// passes (2i + 1 - count) / count of the way from the middle to the edge
// of the aperture, measured across the rays at the ball's centre, or in
// the plane z = 0 of a lens's front vertex; so an odd fan has a ray on
// the middle and no ray grazes the edge.  Empty for a fan that
// why_invalid_fan refuses.
std::vector<Ray> ray_fan(const Element &element, int count, double angle_deg);

// Empty when ray_fan can make the fan (count >= 1, finite angle with
// |angle| < 90 degrees); otherwise why not.
std::string why_invalid_fan(int count, double angle_deg);

} // namespace grin

#endif
