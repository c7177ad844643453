// trace_rkn_cross.cpp -- the exit crossing of the adjusted march, and the
// bound at the exit.
//
// When the quadratic model r + T t + D t^2/2 reaches the boundary within
// the step, the step is cut to that length: the first trial, judged like
// any step.  It misses the boundary by the model's error, O(D' h^3); a
// closing step of the classic three-evaluation scheme (trace_step.h) covers
// what is left, to the root of the model at the trial's end (its first
// evaluation is the trial's stage 8), then a Taylor tail of second order
// covers the rounding-sized rest, and one evaluation on the boundary gives
// n there: the refraction out of a steep exit magnifies an error of n, so
// it must be n's own.  A trial that misses by more than the closing step
// may cover is followed by trials corrected by the model's root at their
// end (seven evaluations each: their stage 8 is not needed).
#include <cmath>

#include "trace_ends.h"
#include "trace_march.h"
#include "trace_rkn.h"

namespace grin::tracing {

namespace {

constexpr double landed = 1e-6;     // a miss of the boundary the tail may cover, in sizes
constexpr int most_retrials = 8;

} // namespace

// The march parameter to the model's crossing of the boundary when it lies
// within about the step H (the face it crosses into face_); HUGE_VAL when
// it does not.  The straight line first: the model only where the line
// leaves within the step, or where the model's end is outside already.
double RknRay::crossing_within(double H)
{
    if (-where(shape_, a_.r).distance > 2 * H * a_.n)
        return HUGE_VAL;
    const Model m{a_.r, T_, a_.D, dD_};
    Face face = Face::sphere;
    double t = HUGE_VAL;
    if (shape_.kind == Element::Kind::ball) {
        // |q + T t|^2 = R^2 for t > 0 from inside, without cancellation
        const Vec3 q = a_.r - shape_.centre;
        const double A = dot(T_, T_), B = dot(q, T_), C = dot(q, q) - shape_.radius * shape_.radius;
        const double root = std::sqrt(std::max(0.0, B * B - A * C));
        t = B > 0 ? -C / (B + root) : (root - B) / A;
    } else {
        const double speed = norm(T_);
        const Hit hit = first_crossing(shape_, a_.r, (1 / speed) * T_, false);
        if (hit.found) {
            face = hit.face;
            t = hit.t / speed;
        }
    }
    if (!(t <= 1.25 * H)) {
        // The line leaves well beyond the step: so does the model, but for
        // a ray bending out faster than O(D H^2) can tell.
        if (t > 4 * H)
            return HUGE_VAL;
        const Where end = where(shape_, m.point(H));
        if (end.distance < 0)
            return HUGE_VAL;
        face = end.face;
        t = H;
    }
    t = model_root(face, m, t, 3);
    // Beyond another face (at a lens's corner) the model leaves by that one.
    if (shape_.kind == Element::Kind::lens) {
        const Where at = where(shape_, m.point(t));
        if (at.face != face && at.distance > 0) {
            face = at.face;
            t = model_root(face, m, t, 6);
        }
    }
    if (!(t > 0 && t < HUGE_VAL) || !leaves_at(face, m, t))
        return HUGE_VAL;
    face_ = face;
    return t;
}

// Whether the model crosses the face outwards at t: a root where it
// crosses inwards is where the ray came in (a grazing entry, the model
// bending it back in, converges on the entry itself), not its exit.
bool RknRay::leaves_at(Face face, const Model &m, double t) const
{
    const Vec3 v = m.velocity(t);
    if (shape_.kind == Element::Kind::ball)
        return dot(m.point(t) - shape_.centre, v) > 0;
    return dot(level(shape_, face, m.point(t)).grad, v) > 0;
}

// The root near t0 of the face's level along the model, by Newton's method
// (on a ball's sphere written out: its level is a quartic in t).
double RknRay::model_root(Face face, const Model &m, double t0, int iterations) const
{
    double t = t0;
    const bool sphere = shape_.kind == Element::Kind::ball;
    const Vec3 q0 = m.r - shape_.centre, half_D = 0.5 * m.D, sixth_dD = (1.0 / 6) * m.dD;
    const double R2 = shape_.radius * shape_.radius;
    // Converged when the last correction moves the point by less than the
    // rounding of the element's coordinates.
    const double enough = 1e-16 * size_ / norm(m.T);
    for (int i = 0; i < iterations; ++i) {
        double step;
        if (sphere) {
            const Vec3 q = q0 + t * (m.T + t * (half_D + t * sixth_dD));
            const Vec3 v = m.T + t * (m.D + (0.5 * t) * m.dD);
            step = (dot(q, q) - R2) / (2 * dot(q, v));
        } else {
            const Level l = level(shape_, face, m.point(t));
            step = l.f / dot(l.grad, m.velocity(t));
        }
        t -= step;
        if (!(std::fabs(step) > enough))
            break;
    }
    return t;
}

void RknRay::take_trial(const RknStep &s)
{
    if (const double g = turn_factor(s); g < 1)
        return shorten(ell_, g);
    const double est = estimate(s), ok = allowed(ell_);
    if (!(est <= ok))
        return shorten(ell_, factor(est, ok));
    const Model end{s.r, s.T, s.end.D, slope_at_end(s.D5, s.D6, s.end.D, ell_)};
    const double tau = model_root(face_, end, 0, 6);
    if (!std::isfinite(tau))
        return shorten(ell_, 0.5);
    const bool astray = tau * norm(s.T) < -closing_reach_ || tau > 0.5 * ell_;
    if (astray && where(shape_, s.r).distance < 0 && !leaves_on_the_way(s, ell_)) {
        // Inside, with the face's root behind or far ahead: the model at
        // the start aimed at a face the ray turns away from (a lens's rim,
        // grazed, where the trials then chased that root), a step like any
        // other, and the crossing is looked for again from its end.
        keep(s, ell_, est);
        H_ = ell_;
        reach_ = 0;
        phase_ = Phase::march;
        return;
    }
    trial_est_ = est;
    cross_length_ = ell_;
    const double miss = std::fabs(tau) * norm(s.T);
    if (miss <= landed * size_ && tail_holds(tau, s.end.D, s.D6, ell_))
        return land(end, tau, s.path);
    if (miss <= closing_reach_) {
        const Step c = rk_step(field_, s.end, s.T, tau);
        ++track_.ray.steps;
        if (c.bad) {
            bad_ = c.bad_sample;
            if (where(shape_, bad_.r).distance >= 0)
                return shorten(ell_, 0.5);
            return stop(RayStatus::invalid_index, bad_index(bad_, "at "));
        }
        const Model closed{c.r, c.T, c.c.D, {0, 0, 0}};
        cross_length_ = ell_ + tau;
        return land(closed, model_root(face_, closed, 0, 6), s.path + c.path, &c.c);
    }
    ell_ += tau;
    retrials_ = 0;
    phase_ = Phase::retrial;
}

// A trial without its stage 8: D at the end is stage 7's (c = 1 too),
// within O(h^4) of it.
void RknRay::take_retrial(const RknStep &s)
{
    const Model end{s.r, s.T, s.D7, slope_at_end(s.D5, s.D6, s.D7, ell_)};
    const double tau = model_root(face_, end, 0, 6);
    if (!std::isfinite(tau))
        return shorten(ell_, 0.5);
    cross_length_ = ell_;
    if (std::fabs(tau) * norm(s.T) <= landed * size_ && tail_holds(tau, s.D7, s.D6, ell_))
        return land(end, tau, s.path);
    if (++retrials_ >= most_retrials)
        return stop(RayStatus::step_limit, "the exit crossing near " + reason_point(s.r) + " not found in " +
                                               std::to_string(most_retrials) + " trials");
    ell_ += tau;
}

// Whether the Taylor tail of tau turns T by a negligible amount (1e-4 of
// the tolerance): its error is tau^2 / 2 |dD/dt|, the slope taken from D
// at the end of a step of h and at 9/10 of it (stage 6).
bool RknRay::tail_holds(double tau, const Vec3 &D_end, const Vec3 &D_before, double h) const
{
    const double slope = norm(D_end - D_before) / (0.1 * h);
    return 0.5 * tau * tau * slope <= 1e-4 * options_.tolerance * a_.n;
}

// The Taylor tail of tau along the model at the end of the crossing's
// steps, one evaluation on the boundary, and the refraction out.
void RknRay::land(const Model &m, double tau, double path, const Sample *near)
{
    const Vec3 x = m.point(tau);
    if (where(shape_, x).distance > landed * size_) // left by another face first
        return shorten(cross_length_, 0.5);
    const Vec3 Tx = m.velocity(tau);
    Sample at;
    if (!field_at_exit(x, near, &at))
        return stop(RayStatus::invalid_index, bad_index(bad_, "at the exit "));
    draw(m.r, m.T, m.D, cross_length_);
    const double nx = at.n;
    // The integral of n^2 dt over the tail, about its end: n^2 = nx^2 -
    // 2 D.T (tau - t).
    track_.path += path + tau * nx * nx - tau * tau * dot(m.D, m.T);
    track_.length += (cross_length_ + tau) * nx;
    param_length_ += cross_length_ + tau;
    est_sum_ += trial_est_;
    Vec3 out;
    double magnification;
    if (!refract_out(shape_, field_, options_, track_, x, Tx, at, &out, &magnification)) {
        phase_ = Phase::finished;
        return;
    }
    leave(out, magnification);
}

// n at the exit x, which the refraction out magnifies: from the closing
// step's last stage `near` when there is one, to first order (its point is
// within tau^3 |dD/dt| / 12 of the step's end, 1e-11 of the size at most,
// where the neglected second order is 1e-22), else evaluated there.  Next to
// a centre where the field is not smooth it is evaluated in any case.
bool RknRay::field_at_exit(const Vec3 &x, const Sample *near, Sample *at)
{
    const Vec3 from_centre = x - raw_.centre;
    const bool rough = kinked_centre(raw_) && dot(from_centre, from_centre) < 1e-12 * size_ * size_;
    if (!near || rough || !(norm(x - near->r) <= 1e-9 * size_))
        return sample(x, at);
    *at = {x, near->n + dot(near->D, x - near->r) / near->n, near->D};
    return true;
}

// The bound: within the tolerance, the ray is done; above it, traced again
// with its allowance spread over the path just found.
void RknRay::leave(const Vec3 &out, double magnification)
{
    const double bound = magnification * est_sum_, tol = options_.tolerance;
    if (bound > tol && passes_ < most_passes)
        return start_pass(0.9 * tol / (magnification * param_length_));
    track_.ray.error_bound = bound;
    if (bound > tol)
        return stop(RayStatus::step_limit,
                    "the exit direction's error is bounded by " + reason_number(bound) + " rad, above the tolerance " +
                        reason_number(tol) + " rad, after " + std::to_string(passes_) +
                        " passes (the exit magnifies it " + reason_number(magnification) + " times)");
    track_.ray.has_direction = true;
    track_.ray.direction = out;
    stop(RayStatus::ok, {});
}

} // namespace grin::tracing
