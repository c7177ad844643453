// trace_rkn.h -- one ray through the element with its steps adjusted to the
// tolerance: the Runge-Kutta-Nystrom pair RKN8(6) (trace_rkn_step.h), the
// error control and the bound on the exit direction's error (trace_rkn.cpp),
// the exit crossing (trace_rkn_cross.cpp) and the split at a kinked centre
// (trace_centre.cpp).  Written as a state machine that asks for one step at
// a time (next) and is handed its result (take), so that trace_lanes.cpp
// can interleave the evaluations of several rays; each ray's arithmetic is
// the same whatever runs beside it.
//
// Error control.  A step's measure e is the largest of |dT|/n, |dr|/L and
// |dP - T.dr|/L (L the element's scale; dP - T.dr is the error of the
// optical path still to go: a displacement dr along the ray changes it by
// T.dr), the differences being the order-8 step minus the order-6 formula.
// The order-8 solution is kept (local extrapolation): its error is of order
// h^9 against the measure's h^7, and is estimated as
//
//     est = kappa e^(9/7),        kappa = 0.15
//
// (calibrated on the steps of fans through smooth profiles; trace_powers.h
// computes the power).  A step is kept when est <= tol h / (2.5 size), h in
// the march's parameter; the next is 0.9 (allowed / est)^(1/8) times h,
// within [0.2, 4], and the exit is aimed at when it lies within that factor
// uncapped (up to 8): the cap keeps a march from outrunning a field that
// steepens, the aim saves a step that would end short of the boundary.  A
// pass starts with a step of an eighth of the size, and no step in a ball
// is longer than twice the size (its diameter); in a lens, which may be
// concave and has a rim and corners, no step is longer than the size and
// the exit is aimed at within the next step only.  Where the profile is
// not smooth at its centre (a1 or a3 non-zero), a step whose chord passes
// the centre closer than its length is judged by e itself: the field is
// not smooth on the step's scale there and the order-8 solution is no
// better than the order-6 one.  So is a step whose measure exceeds 1e-4:
// the law was calibrated below it, and a grazing ray in a steep ball at a
// loose tolerance took steps far beyond it.  A step that turns the ray by
// more than 0.75 rad is cut whatever its measure, and one that passes
// outside on its way (judged at quarters of its Hermite) is halved: it
// would run past its exit.
//
// The bound.  Refraction out turns a direction error inside into m = n
// cos(i) / (n' cos(t)) times as much; the bound on the exit direction's
// error is m times the sum of the kept steps' estimates; at a grazing exit
// the shift of the exit point turns the normal, (1 - m) / cos(i) times
// the error, and m is the larger of the two (trace_ends.cpp).  A ray whose bound
// is above the tolerance is traced again with 0.9 tol / m spread over its
// path (per unit length 0.9 tol / (m L), L the path just found), so that the
// sum of the allowances, and so the bound, is within the tolerance whatever
// the steps; after three passes a ray still above it is a step limit.
#ifndef GRINPROBE_TRACE_RKN_H
#define GRINPROBE_TRACE_RKN_H

#include "trace.h"
#include "trace_geometry.h"
#include "trace_rkn_step.h"
#include "trace_track.h"

namespace grin::tracing {

// The ray near a point as its Taylor polynomial in the march's parameter:
// r + T t + D t^2/2 + dD t^3/6 (dD from the step that ended there, or 0).
struct Model {
    Vec3 r, T, D, dD;
    Vec3 point(double t) const { return r + t * (T + t * (0.5 * D + (t / 6) * dD)); }
    Vec3 velocity(double t) const { return T + t * (D + (0.5 * t) * dD); }
};

// dD/dt at the end of an RKN8(6) step of h from D at its stages 5 (c =
// 7/10), 6 (9/10) and the end (1): the derivative of the parabola through
// them.
inline Vec3 slope_at_end(const Vec3 &D5, const Vec3 &D6, const Vec3 &D_end, double h)
{
    return (1 / h) * ((5.0 / 3) * D5 - 15.0 * D6 + (40.0 / 3) * D_end);
}

class RknRay {
public:
    static constexpr int most_passes = 3;
    // The next step is at most `grow` times the last; the exit may be
    // aimed at up to `reach` times it, when the error allows.
    static constexpr double grow = 4, reach = 8;

    RknRay(const IndexField &field, const Element &element, const TraceOptions &options);

    // Enters the ray (it may end there: missed, vignetted, reflected).
    void begin(const Ray &ray);
    bool finished() const { return phase_ == Phase::finished; }
    RayTrace take_result();

    // The step the ray wants next; false once it is finished (or stopped
    // before the step: out of steps, path or step size).
    bool next(StepRequest *q);

    // What the field gave at p for a stage of that step, counted; false
    // (and where, and what it gave, kept) where it cannot be used.
    bool sampled(const Vec3 &p, double n, const Vec3 &ngradn, Sample *s)
    {
        return field_.sampled(p, n, ngradn, s, &bad_);
    }

    // The result of the step next() asked for; ok false when one of its
    // samples could not be used.
    void take(const RknStep &s, bool ok);

private:
    enum class Phase { march, trial, retrial, split, finished };

    bool sample(const Vec3 &p, Sample *s) { return field_.sample(p, s, &bad_); }
    void start_pass(double per_length);
    bool out_of_budget();
    void stop(RayStatus status, std::string reason);

    // The error control (trace_rkn.cpp).
    double measure(const RknStep &s) const;
    double estimate(const RknStep &s) const;
    double allowed(double h) const;
    double factor(double est, double allowed) const;
    void shorten(double h, double f);
    void keep(const RknStep &s, double h, double est);
    void draw(const Vec3 &r, const Vec3 &T, const Vec3 &D, double h);
    double turn_factor(const RknStep &s) const;
    bool leaves_on_the_way(const RknStep &s, double h) const;
    void take_advance(const RknStep &s);

    // The crossing (trace_rkn_cross.cpp).
    double crossing_within(double H);
    double model_root(Face face, const Model &m, double t0, int iterations) const;
    bool leaves_at(Face face, const Model &m, double t) const;
    bool tail_holds(double tau, const Vec3 &D_end, const Vec3 &D_before, double h) const;
    void take_trial(const RknStep &s);
    void take_retrial(const RknStep &s);
    void land(const Model &m, double tau, double path, const Sample *near = nullptr);
    bool field_at_exit(const Vec3 &x, const Sample *near, Sample *at);
    void leave(const Vec3 &out, double magnification);

    // The kinked centre (trace_centre.cpp).
    bool near_rough_centre(const RknStep &s) const;
    bool at_centre() const;
    bool passes_centre();
    void take_split(const RknStep &s);
    bool look_ahead();

    const IndexField &raw_;
    const TraceOptions &options_;
    const Shape shape_;
    const double size_;      // the element's largest dimension
    const double scale_;     // its length scale: position and path errors as angles
    const double smallest_;  // a step that still moves a point beyond rounding
    const double floor_;     // the least step before the ray is given up
    const bool ball_;        // the element is a ball: convex, one smooth face
    const double longest_;   // the longest step, in the march's parameter

    // The ray.
    Track track_;
    MarchField field_;
    Sample entry_{};
    Vec3 t_in_{};            // the unit direction inside at the entry
    int passes_ = 0;

    // The pass.
    Sample a_{};             // where the ray is, and the field there
    Vec3 T_{};
    Vec3 dD_{};              // dD/dt there, from the last step (0 at the start)
    double H_ = 0;           // the next advance
    double reach_ = 0;       // the longest the error allows it (0: no more than H_)
    double ell_ = 0;         // the trial's or the split's length
    double per_length_ = 0;  // error allowed per unit of the march's parameter
    double closing_reach_ = 0;
    double est_sum_ = 0, trial_est_ = 0;
    double param_length_ = 0; // of the path so far, in the march's parameter
    double cross_length_ = 0; // of the crossing's steps before the tail
    int retrials_ = 0, split_iterations_ = 0;
    Face face_ = Face::sphere; // the face the crossing is aimed at
    Kink kink_{};
    BadSample bad_{};
    Phase phase_ = Phase::finished;
};

} // namespace grin::tracing

#endif
