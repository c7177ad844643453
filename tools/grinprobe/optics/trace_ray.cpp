// trace_ray.cpp -- one ray through the element, in four phases: enter
// (find the first inward crossing and refract), march (trace_march.cpp:
// Runge-Kutta steps, their size chosen by error control unless fixed),
// cross (trace_cross.cpp: the partial step that ends on the boundary) and
// leave (refract out); Track::take_result() completes the result.
// A ray whose exit refraction magnifies errors (a steep exit from a dense
// element) is traced again with the allowance inside divided by the
// magnification.
#include <algorithm>
#include <cmath>

#include "angle.h"
#include "trace_march.h"

namespace grin {

namespace {

using namespace tracing;

// enter: the ray's start inside, its direction there and the march's unit.
bool enter(const IndexField &field, const Shape &shape, const Ray &ray, const TraceOptions &options,
           Track &track, Vec3 *start, Vec3 *direction, Stop *stop)
{
    if (const std::string why = why_invalid(ray); !why.empty()) {
        *stop = {RayStatus::missed, why};
        return false;
    }
    const Vec3 d = unit(ray.direction);
    Vec3 r = ray.origin;
    const bool starts_inside = where(shape, r).distance < 0;
    Face face = Face::sphere;
    if (!starts_inside) {
        const Hit hit = first_crossing(shape, ray.origin, d, true);
        if (!hit.found) {
            *stop = {RayStatus::missed, "never crosses into the element"};
            return false;
        }
        r = hit.p;
        face = hit.face;
    }
    track.ray.has_entry = true;
    track.ray.entry = r;
    track.recorder.add(r);
    if (!starts_inside && face == Face::rim) {
        *stop = {RayStatus::vignetted, "meets the rim at " + reason_point(r)};
        return false;
    }
    double n;
    Vec3 ngradn;
    field.eval(field.context, r, &n, &ngradn);
    const MarchField judge(field, std::isfinite(n) && n > 0 ? n : 1, shape.size); // in its own units
    if (!judge.usable(n, ngradn) || !std::isfinite(1 / n)) {
        *stop = {RayStatus::invalid_index, bad_index({r, n, ngradn}, "at the entry ")};
        return false;
    }
    track.n_ref = n;
    Vec3 t = d;
    if (!starts_inside && !refract(d, outward_normal(shape, face, r), options.outside_index, n, &t)) {
        *stop = {RayStatus::total_internal_reflection,
                 "cannot enter at " + reason_point(r) + ": n = " + reason_number(n) + " inside, " +
                     reason_number(options.outside_index) + " outside"};
        return false;
    }
    *start = r;
    *direction = t;
    return true;
}

// leave: the crossing's point and direction, refracted out.
Track &leave(const March &m, Track &track, const Crossing &c)
{
    const Step &step = c.trial.step;
    track.path += step.path;
    track.length += c.length * norm(step.T);
    Sample at;
    BadSample bad;
    if (!m.field.sample(step.r, &at, &bad))
        return end(track, RayStatus::invalid_index, bad_index(bad, "at the exit "));
    track.note_drift(at, step.T);
    track.ray.has_exit = true;
    track.ray.exit = step.r;
    track.recorder.end(step.r);
    if (track.stall > 1e-2)
        return end(track, RayStatus::invalid_index,
                   "n = " + reason_number(track.stall_n) + " at " + reason_point(track.stall_at) +
                       ", where | |T| - n | is " + reason_number(track.stall) +
                       " n: the ray stalls where the index vanishes");
    const Face face = where(m.shape, step.r).face;
    if (face == Face::rim)
        return end(track, RayStatus::vignetted, "leaves through the rim at " + reason_point(step.r));
    const Vec3 t = unit(step.T);
    const Vec3 normal = outward_normal(m.shape, face, step.r);
    Vec3 out;
    const double n = at.n * m.field.n_ref();
    if (!refract(t, normal, n, m.options.outside_index, &out)) {
        const double incidence = std::acos(std::min(1.0, std::fabs(dot(t, normal))));
        const double critical = std::asin(std::min(1.0, m.options.outside_index / n));
        return end(track, RayStatus::total_internal_reflection,
                   "cannot leave at " + reason_point(step.r) + ": incidence " + reason_number(degrees(incidence)) +
                       "\u00b0 beyond the critical angle " + reason_number(degrees(critical)) + "\u00b0");
    }
    // Refraction out turns a direction error inside into eta cos(i)/cos(t)
    // times as much (d sin(t) = eta d sin(i)); where that lifts the
    // rounding of the direction above the tolerance, no step can help.
    // (Exactly along the normal, as on the axis, there is no error to
    // magnify: the direction is the normal's whatever the ratio.)
    const double cos_i = std::fabs(dot(t, normal)), cos_t = std::fabs(dot(out, normal));
    const bool along_normal = norm(t - dot(t, normal) * normal) == 0;
    track.magnification = along_normal ? 1 : n / m.options.outside_index * cos_i / cos_t;
    if (!(track.magnification * rounding_floor <= m.options.tolerance))
        return end(track, RayStatus::step_limit,
                   "leaving at " + reason_point(step.r) + " magnifies the direction's error " +
                       reason_number(track.magnification) + " times (n = " + reason_number(n) + " inside, " +
                       reason_number(m.options.outside_index) + " outside): the tolerance " +
                       reason_number(m.options.tolerance) + " rad cannot be reached");
    track.ray.has_direction = true;
    track.ray.direction = out;
    return end(track, RayStatus::ok, {});
}

Track trace_once(const IndexField &field, const Element &element, const Ray &ray,
                 const TraceOptions &options, double tolerance)
{
    const Shape shape = shape_of(element);
    Track track;
    track.recorder = PathRecorder(options.keep_path, options.path_points);
    Vec3 start, direction;
    Stop stop;
    if (!enter(field, shape, ray, options, track, &start, &direction, &stop))
        return end(track, stop.status, stop.reason);

    const MarchField march_field(field, track.n_ref, shape.size);
    const bool adaptive = !(options.step > 0);
    const double smallest = smallest_step(element);
    const March m{march_field,
                  shape,
                  field,
                  options,
                  adaptive,
                  adaptive ? 2 * default_step(element) : std::max(options.step, smallest),
                  tolerance / (path_allowance * shape.size),
                  scale(element),
                  smallest,
                  shape.size,
                  smallest / 1024,
                  crossing_tolerance * shape.size};
    State s;
    BadSample bad;
    if (!march_field.sample(start, &s.at, &bad))
        return end(track, RayStatus::invalid_index, bad_index(bad, "at the entry "));
    s.T = s.at.n * direction;
    Crossing crossing{};
    if (!march(m, track, s, &crossing, &stop))
        return end(track, stop.status, stop.reason);
    return leave(m, track, crossing);
}

} // namespace

RayTrace trace_ray(const IndexField &field, const Element &element, const Ray &ray,
                   const TraceOptions &options)
{
    // With error control, a ray whose exit magnifies the errors inside is
    // traced once more, with the tolerance inside divided by as much.
    Track track = trace_once(field, element, ray, options, options.tolerance);
    if (!(options.step > 0) && track.ray.status == RayStatus::ok) {
        const double inside = options.tolerance * track.length / (path_allowance * shape_of(element).size);
        const double excess = track.magnification * inside / (retrace_above * options.tolerance);
        if (excess > 1) {
            const int first = track.ray.steps;
            track = trace_once(field, element, ray, options, 0.9 * options.tolerance / excess);
            track.ray.steps += first;
        }
    }
    return track.take_result();
}

} // namespace grin
