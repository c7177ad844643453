// trace.h -- rays through one element of a gradient-index material.
//
// The element (a ball, or a lens of two spherical or plane surfaces) sits in
// a homogeneous medium.  At each surface a ray is refracted by the vector
// form of Snell's law; inside it follows the ray equation
//
//     d/ds (n dr/ds) = grad n,
//
// with the optical ray vector T = n dr/ds and the parameter dt = ds/n the
// second-order system r'' = D(r) = n grad n with no velocity term.  By
// default its steps are those of the Runge-Kutta-Nystrom pair RKN8(6) of
// Dormand, El-Mikkawy and Prince (IMA J. Numer. Anal. 7, 235, 1987), eight
// evaluations of n grad n a step, adjusted along the ray so that the exit
// direction is within a tolerance, which bounds it (trace_rkn.h).  A fixed
// step instead takes the classic scheme of Sharma, Kumar and Ghatak (Appl.
// Opt. 21, 984, 1982), three evaluations a step, of fourth order.  The
// tracer knows nothing of plug-ins or command lines: the material reaches
// it as an IndexField.
#ifndef GRINPROBE_TRACE_H
#define GRINPROBE_TRACE_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "element.h"
#include "vec3.h"

namespace grin {

// n and n grad n at a point, from whatever provides them.  eval must be
// safe to call from several threads at once (trace_rays does).
struct IndexField {
    void (*eval)(const void *context, const Vec3 &p, double *n, Vec3 *ngradn);
    const void *context;
    // A point where the field may not be smooth: the centre of a spherical
    // profile, where n(r) with a1 != 0 has a kink.  A step that would pass
    // it is split at the ray's closest approach to it, so that each part
    // keeps the integrator's order.
    bool has_centre = false;
    Vec3 centre{};
    // Whether n is smooth through the centre (n(r) even in r: a1 = a3 =
    // 0).  Where it is not, a step that passes near the centre is judged
    // by its error measure itself, not by the high order's estimate.
    bool smooth_centre = false;
    // Optionally, `count` points at once (the rays traced in lockstep ask
    // for theirs together): the same values as eval's one by one.
    void (*eval_points)(const void *context, const Vec3 *p, int count, double *n, Vec3 *ngradn) = nullptr;
};

// Why values cannot be used: the quantity at fault, for a caller that
// knows it by a name of its own (an option), and the reason, for people,
// which names it too ("tolerance 1 rad is outside ...").  Both empty when
// the values can be used.
struct Invalid {
    enum class Quantity {
        none,
        fan_count,
        angle, // a tilt about the x axis: of a fan, of a focus beam
        step,
        tolerance,
        outside_index,
        max_steps,
        aperture,
        pupil,
        wavelength,
        sampling, // the focus's aberration heights and ray fan
    };
    Quantity quantity = Quantity::none;
    std::string reason;

    bool empty() const { return reason.empty(); }
};

struct Ray {
    Vec3 origin;
    Vec3 direction; // need not be unit
};

// Empty when the ray can be traced (finite origin, finite non-zero
// direction); otherwise why not ("direction 0,0,0 has no length").
std::string why_invalid(const Ray &ray);

// Most rays start outside the element and enter it at the first surface
// they cross inwards.  A ray whose origin is inside starts there,
// unrefracted.  Every ray ends in exactly one status; "ok" means the exit
// point and direction are right to the tolerance.
//
//   missed           never crosses into the element (a ray starting on
//                    the surface and heading out included)
//   vignetted        meets the rim of a lens instead of a surface, from
//                    outside or from inside
//   total internal reflection
//                    cannot pass a surface (going in, when the outside
//                    index is the higher, or going out)
//   step limit       could not finish within its steps: still inside after
//                    max_steps steps or a path of a thousand times the
//                    element's size (a ray held in an orbit by the
//                    gradient), or the step needed for the tolerance fell
//                    below smallest_step, or the bound on the exit
//                    direction's error stayed above the tolerance
//                    (rounding magnified by a steep exit)
//   invalid index    the field gave a non-finite n or n grad n, or an n
//                    that is not positive (or is zero within the rounding
//                    of its own variation) somewhere on the path, the
//                    surfaces included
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

// How the rays of a run are traced and what surrounds the element: what a
// user sets up once for all the rays.
struct TraceSetup {
    // A fixed step of the classic scheme: the path length it covers where
    // n is the index at the entry (the steps are even in the parameter dt =
    // ds/n).  0: RKN8(6) steps adjusted along each ray so that the exit
    // direction is within `tolerance` of the exact one.
    double step = 0;
    double tolerance = 1e-9;  // radians, when step is 0
    double outside_index = 1; // index of the surrounding medium
};

// What one ray is traced with: the setup, and what the caller decides per
// ray.
struct TraceOptions : TraceSetup {
    bool keep_path = false;   // record points for drawing
    int path_points = 200;    // ... between this many and twice as many per ray
    int max_steps = 10000000; // give up ("step limit") after this many steps
};

// What one ray did.  Only the fields whose has_ flag is set hold values:
// a missed ray has none; a ray stopped at its entry (vignetted or totally
// reflected there) has its entry only; one stopped inside (at the rim, by
// total internal reflection, the step limit or the field) has its entry
// and, except for the last two, its exit, the point where it stopped.
// optical_path, evaluations, steps and drift are counted up to where the
// ray stopped, over every pass.
struct RayTrace {
    RayStatus status = RayStatus::missed;
    std::string reason;      // for every status but ok: where and why it stopped
    Vec3 entry{};            // where the ray enters the element
    Vec3 exit{};             // where it leaves
    Vec3 direction{};        // unit direction after leaving
    double optical_path = 0; // integral of n ds inside the element
    int evaluations = 0;     // of the field (n and n grad n), the entry's included
    // Steps computed: with adjusted steps each of the RKN8(6) pair (eight
    // evaluations; the trials of the crossing included), with a fixed step
    // each of the classic scheme (three).  max_steps counts these.
    int steps = 0;
    // With adjusted steps, the tracer's bound on the exit direction's error
    // (rad): at most the tolerance for status ok.  0 with a fixed step.
    double error_bound = 0;
    double drift = 0;        // largest | |T| - n | along the path, T = n dr/ds
    double step_min = 0;     // shortest and longest step advanced by, in length
    double step_max = 0;     // units (0 when none; the last partial step excluded)
    std::vector<Vec3> path;  // entry, points along the way, exit (with keep_path)
    bool has_entry = false;
    bool has_exit = false;
    bool has_direction = false; // only for status ok
};

// Empty when the options can be used on this element; otherwise why not,
// naming the smallest usable step, the tolerance's range, or the steps a
// fixed step would need against max_steps.
Invalid why_invalid(const TraceOptions &options, const Element &element);

// Empty when the adaptive step can reach the tolerance, 1e-14 to 0.1 rad
// (rounding sets the floor); otherwise why not ("1e-15 rad is outside ...").
std::string why_invalid_tolerance(double tolerance);

// The shortest step that still moves a point of the element by more than
// the rounding of its coordinates, with a wide margin.
double smallest_step(const Element &element);

// A fixed step suited to the element, a 64th of its scale (the tests'
// fixed-step traces use it).  The adjusted march does not start from it:
// each of its passes starts with an eighth of the element's size
// (first_step, trace_rkn.cpp).
double default_step(const Element &element);

RayTrace trace_ray(const IndexField &field, const Element &element, const Ray &ray,
                   const TraceOptions &options);

// Told of each ray as soon as it is traced, on the thread that traced it
// (so from several threads at once, and in no particular order): the ray's
// index and its result, final.
using RayDone = std::function<void(std::size_t index, const RayTrace &trace)>;

// trace_ray for each ray, on `threads` threads (0: one per core); the i-th
// result is the i-th ray's, the same to the bit whatever the thread count.
// With `done`, each result is handed to it too when ready.
std::vector<RayTrace> trace_rays(const IndexField &field, const Element &element,
                                 const std::vector<Ray> &rays, const TraceOptions &options,
                                 unsigned threads = 0, const RayDone &done = {});

// The same, each result handed to `done` only, none kept: for a caller that
// keeps what it needs of each ray.
void trace_rays_each(const IndexField &field, const Element &element, const std::vector<Ray> &rays,
                     const TraceOptions &options, unsigned threads, const RayDone &done);

// count rays parallel to the z axis, tilted by angle_deg about the x axis,
// spread evenly across the aperture in the y-z plane, starting in front
// of the element.  A positive angle turns the rays towards +y: direction
// (0, sin a, cos a).  Across the aperture means: the i-th of count rays
// passes (2i + 1 - count) / count of the way from the middle to the edge
// of the aperture (the ball's radius, the lens's semi-diameter), measured
// across the rays through the ball's centre or the lens's front vertex,
// as focus's beam is; so an odd fan has a ray on the middle and no ray
// grazes the edge of a ball.  Empty for a fan that
// why_invalid_fan refuses.
std::vector<Ray> ray_fan(const Element &element, int count, double angle_deg);

// Empty when ray_fan can make the fan (count >= 1, a tilt that
// why_invalid_tilt takes); otherwise why not.
Invalid why_invalid_fan(int count, double angle_deg);

// Empty when a tilt of angle_deg about the x axis still travels towards
// +z: finite, |angle| < 90 degrees; otherwise why not ("90 degrees would
// not travel towards +z: ...").
std::string why_invalid_tilt(double angle_deg);

} // namespace grin

#endif
