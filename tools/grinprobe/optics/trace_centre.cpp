// trace_centre.cpp -- the march at a kinked centre of the field: an
// advance cut at the ray's closest approach to it, and the field's limit
// along the ray on it.
#include <cmath>

#include "trace_march.h"

namespace grin::tracing {

namespace {

// Within this distance of the centre a ray passes through it but for
// rounding.
double near_centre(const March &m) { return m.smallest / 16; }

} // namespace

// An advance of `length` shortened to end at the closest approach to the
// field's centre when it would pass it (a tiny remainder is not split off):
// where the step's end crosses the plane through the centre normal to the
// ray, found by Newton's method on the step (d r_end / d dt = T_end).
double split_at_centre(const March &m, const State &s, double length, int &steps)
{
    if (!m.raw.has_centre)
        return length;
    const Vec3 q = m.raw.centre - s.at.r;
    const double reach = length * s.at.n;
    if (dot(q, q) > reach * reach)
        return length; // the centre is beyond this advance
    const Vec3 u = unit(s.T);
    double dt = dot(q, u) / s.at.n;
    if (!(dt > 1e-3 * length && dt < length))
        return length;
    // Passing the centre further off than rounding, the field along the
    // ray is smooth on the scale of that distance, and the step control
    // resolves it.
    const Vec3 off = q - dot(q, u) * u;
    if (dot(off, off) > near_centre(m) * near_centre(m))
        return length;
    const Kink kink{m.raw.centre, u, 4 * m.smallest};
    for (int i = 0; i < 4; ++i) {
        const Step step = rk_step(m.field, s.at, s.T, dt, &kink);
        ++steps;
        const double ahead = dot(m.raw.centre - step.r, u);
        const double speed = dot(step.T, u);
        if (step.bad || !(speed > 0))
            break;
        dt += ahead / speed;
        if (std::fabs(ahead) <= crossing_tolerance * m.shape.size)
            break;
    }
    return dt > 1e-3 * length && dt < length ? dt : length;
}

// After an advance that ended on the centre, the next step's first
// evaluation is the field's limit along the ray: n there, n grad n a
// rounding-sized distance ahead on the line through the centre (at the
// centre itself the gradient of a kinked profile has no value).
bool look_ahead(const March &m, State &s, BadSample *bad)
{
    Sample ahead;
    if (!m.field.sample(m.raw.centre + (4 * m.smallest) * unit(s.T), &ahead, bad))
        return false;
    s.at.D = ahead.D;
    return true;
}

// Whether s is on the centre but for rounding (within 1/64 of the
// distance look_ahead looks): there the limit along the ray is the field,
// and the part of the field it misses is a kick of about a1 times that
// distance.  Further off, the field is smooth on the scale of the
// distance, and the step control resolves it.
bool at_centre(const March &m, const State &s)
{
    const Vec3 q = s.at.r - m.raw.centre;
    return m.raw.has_centre && dot(q, q) <= near_centre(m) * near_centre(m);
}

} // namespace grin::tracing
