// trace_ray.cpp -- one ray through the element.  With adjusted steps it is
// an RknRay in a lane of its own (trace_lanes.cpp); with a fixed step, four
// phases: enter (trace_ends.cpp), march (trace_march.cpp: steps of the
// classic scheme), cross (trace_cross.cpp: the partial step that ends on
// the boundary) and leave (refract out, trace_ends.cpp);
// Track::take_result() completes the result.
#include <algorithm>
#include <cmath>

#include "trace_ends.h"
#include "trace_lanes.h"
#include "trace_march.h"

namespace grin {

namespace {

using namespace tracing;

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
    Vec3 out;
    double magnification;
    if (!refract_out(m.shape, m.field, m.options, track, step.r, step.T, at, &out, &magnification))
        return track;
    track.ray.has_direction = true;
    track.ray.direction = out;
    return end(track, RayStatus::ok, {});
}

// The ray with a fixed step.
RayTrace trace_fixed(const IndexField &field, const Element &element, const Ray &ray, const TraceOptions &options)
{
    const Shape shape = shape_of(element);
    Track track;
    track.recorder = PathRecorder(options.keep_path, options.path_points);
    Entry entry;
    Stop stop;
    if (!enter(field, shape, ray, options, track, &entry, &stop))
        return end(track, stop.status, stop.reason).take_result();

    const MarchField march_field(field, track.n_ref, shape.size);
    const double smallest = smallest_step(element);
    const March m{march_field,         shape,         field, options, std::max(options.step, smallest),
                  smallest,            shape.size,    smallest / 1024,
                  crossing_tolerance * shape.size};
    State s;
    BadSample bad;
    march_field.scaled(entry.start, entry.n, entry.ngradn, &s.at, &bad); // judged by enter
    s.T = s.at.n * entry.direction;
    Crossing crossing{};
    if (!march(m, track, s, &crossing, &stop))
        end(track, stop.status, stop.reason);
    else
        leave(m, track, crossing);
    track.ray.evaluations += march_field.calls();
    return track.take_result();
}

} // namespace

RayTrace trace_ray(const IndexField &field, const Element &element, const Ray &ray, const TraceOptions &options)
{
    if (options.step > 0)
        return trace_fixed(field, element, ray, options);
    RayTrace result;
    RayQueue queue(1);
    trace_in_lanes(field, element, &ray, queue, options, &result, 1);
    return result;
}

} // namespace grin
