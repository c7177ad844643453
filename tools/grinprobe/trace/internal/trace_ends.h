// trace_ends.h -- a ray's two ends, the same for both marches: enter (the
// first inward crossing, refracted in) and refract_out (the checks at the
// exit and the refraction out).
#ifndef GRINPROBE_TRACE_ENDS_H
#define GRINPROBE_TRACE_ENDS_H

#include "trace.h"
#include "trace_geometry.h"
#include "trace_step.h"
#include "trace_track.h"

namespace grin::tracing {

// Where the march starts: the point, the unit direction inside, and what
// the field gave there (one evaluation, counted in the track).
struct Entry {
    Vec3 start, direction;
    double n;
    Vec3 ngradn;
};

// enter: the ray's start inside and its direction there; the track's n_ref
// (the march's unit) is the index there.  False with *stop when the ray
// ends at its entry or before.
bool enter(const IndexField &field, const Shape &shape, const Ray &ray, const TraceOptions &options, Track &track,
           Entry *entry, Stop *stop);

// The exit at x with ray vector T and the field `at` there: the stall, the
// rim and total internal reflection end the track (false); otherwise the
// direction out into *out and the magnification of a direction error by
// the refraction into *magnification (1 along the normal).  A
// magnification that lifts the rounding of a direction above the
// tolerance ends the track as a step limit.
bool refract_out(const Shape &shape, const MarchField &field, const TraceOptions &options, Track &track,
                 const Vec3 &x, const Vec3 &T, const Sample &at, Vec3 *out, double *magnification);

} // namespace grin::tracing

#endif
