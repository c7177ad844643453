// trace_centre.cpp -- how each march takes the step that ends on a kinked
// centre, by the rule of trace_centre.h: the fixed step corrects its
// length by Newton's method on trial steps, then takes it (trace_march.cpp);
// the adjusted march corrects the step it is handed, then judges it like
// any step, and judges a step that passes near the centre by its measure.
#include <algorithm>
#include <cmath>

#include "trace_march.h"
#include "trace_rkn.h"

namespace grin::tracing {

// An advance of `length` shortened to end at the closest approach to the
// field's centre when it would pass it within rounding (CentreRule::cut):
// where the step's end crosses the plane through the centre normal to the
// ray, found by Newton's method on the step.
double split_at_centre(const March &m, const State &s, double length, int &steps)
{
    double dt = m.centre.cut(s.at.r, s.T, s.at.n, length);
    if (dt == 0)
        return length;
    const Kink kink = m.centre.kink(s.T);
    for (int i = 0; i < 4; ++i) {
        const Step step = rk_step(m.field, s.at, s.T, dt, &kink);
        ++steps;
        const double ahead = m.centre.ahead(step.r, kink.u);
        const double speed = dot(step.T, kink.u);
        if (step.bad || !(speed > 0))
            break;
        dt += ahead / speed;
        if (m.centre.settled(ahead))
            break;
    }
    return dt > 1e-3 * length && dt < length ? dt : length;
}

// ---- The adjusted march ---------------------------------------------------------

// An advance that would pass a kinked centre closer than rounding is cut to
// end on it (take_split); its c = 1 stages sample the near side (Kink).
bool RknRay::passes_centre()
{
    const double dt = centre_.cut(a_.r, T_, a_.n, H_);
    if (dt == 0)
        return false;
    kink_ = centre_.kink(T_);
    ell_ = dt;
    split_iterations_ = 0;
    phase_ = Phase::split;
    return true;
}

// The step towards the centre: its length corrected by Newton's method on
// the step until it ends on the plane through the centre normal to the ray,
// then judged like any step.
void RknRay::take_split(const RknStep &s)
{
    const double ahead = centre_.ahead(s.r, kink_.u), speed = dot(s.T, kink_.u);
    if (!centre_.settled(ahead) && ++split_iterations_ < 5 && speed > 0) {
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
// along the ray (CentreRule::limit_along).
bool RknRay::look_ahead()
{
    if (!centre_.limit_along(field_, T_, &a_, &bad_)) {
        stop(RayStatus::invalid_index, bad_index(bad_, "at "));
        return false;
    }
    dD_ = {0, 0, 0};
    return true;
}

} // namespace grin::tracing
