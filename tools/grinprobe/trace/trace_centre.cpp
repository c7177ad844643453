// trace_centre.cpp -- both marches at a kinked centre of the field: an
// advance cut at the ray's closest approach to it, and the field's limit
// along the ray on it; and, for the adjusted march, the steps that pass
// near a centre where the field is not smooth.
#include <algorithm>
#include <cmath>

#include "trace_march.h"
#include "trace_rkn.h"

namespace grin::tracing {

namespace {

double near_centre(const March &m) { return centre_rounding(m.smallest); }

} // namespace

// An advance of `length` shortened to end at the closest approach to the
// field's centre when it would pass it (a tiny remainder is not split off):
// where the step's end crosses the plane through the centre normal to the
// ray, found by Newton's method on the step (d r_end / d dt = T_end).
double split_at_centre(const March &m, const State &s, double length, int &steps)
{
    if (!kinked_centre(m.raw))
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
    return kinked_centre(m.raw) && dot(q, q) <= near_centre(m) * near_centre(m);
}

// ---- The adjusted march ---------------------------------------------------------

// Whether the step's chord comes closer to a centre where the field is not
// smooth than its own length, off the line through it (a ray on that line
// but for rounding is split there, where the field is smooth on each side).
bool RknRay::near_rough_centre(const RknStep &s) const
{
    if (!kinked_centre(raw_))
        return false;
    const Vec3 d = s.r - a_.r, q = raw_.centre - a_.r;
    const double dd = dot(d, d), along = dot(q, d) / dd;
    const Vec3 line_off = q - along * d;
    const double near = centre_rounding(smallest_);
    if (dot(line_off, line_off) <= near * near)
        return false;
    const Vec3 off = q - std::min(1.0, std::max(0.0, along)) * d;
    return dd > dot(off, off);
}

// Whether the ray is on a kinked centre but for rounding.
bool RknRay::at_centre() const
{
    const Vec3 q = a_.r - raw_.centre;
    const double near = centre_rounding(smallest_);
    return kinked_centre(raw_) && dot(q, q) <= near * near;
}

// An advance that would pass a kinked centre closer than rounding is cut to
// end on it (take_split); its c = 1 stages sample the near side (Kink).
bool RknRay::passes_centre()
{
    if (!kinked_centre(raw_))
        return false;
    const Vec3 q = raw_.centre - a_.r;
    const double stride = H_ * a_.n;
    if (dot(q, q) > stride * stride)
        return false;
    const Vec3 u = unit(T_);
    const double along = dot(q, u);
    const Vec3 off = q - along * u;
    const double dt = along / a_.n, near = centre_rounding(smallest_);
    if (!(dt > 1e-3 * H_ && dt < H_) || dot(off, off) > near * near)
        return false;
    kink_ = {raw_.centre, u, 4 * smallest_};
    ell_ = dt;
    split_iterations_ = 0;
    phase_ = Phase::split;
    return true;
}

// The step towards the centre: its length corrected by Newton's method on
// the step (d r_end / d h = T_end) until it ends on the plane through the
// centre normal to the ray, then judged like any step.
void RknRay::take_split(const RknStep &s)
{
    const double ahead = dot(raw_.centre - s.r, kink_.u), speed = dot(s.T, kink_.u);
    if (std::fabs(ahead) > crossing_tolerance * size_ && ++split_iterations_ < 5 && speed > 0) {
        ell_ += ahead / speed;
        return;
    }
    const double est = estimate(s), ok = allowed(ell_);
    if (!(est <= ok))
        return shorten(ell_, factor(est, ok));
    keep(s, ell_, est);
    phase_ = Phase::march;
    look_ahead();
}

// On the centre, the next step's first evaluation is the field's limit
// along the ray from the far side: n and n grad n's part along the ray at a
// rounding-sized distance ahead on the line through the centre and at twice
// that, taken back to the centre linearly (taken as they are, the slope of
// n grad n times that distance would stay in T, 1e-13 of n on a steep
// profile).
bool RknRay::look_ahead()
{
    const Kink ahead_of{raw_.centre, unit(T_), 4 * smallest_};
    Sample near, far;
    if (!sample(raw_.centre + ahead_of.back * ahead_of.u, &near) ||
        !sample(raw_.centre + (2 * ahead_of.back) * ahead_of.u, &far)) {
        stop(RayStatus::invalid_index, bad_index(bad_, "at "));
        return false;
    }
    a_.n = 2 * near.n - far.n;
    a_.D = (2 * dot(near.D, ahead_of.u) - dot(far.D, ahead_of.u)) * ahead_of.u;
    dD_ = {0, 0, 0};
    return true;
}

} // namespace grin::tracing
