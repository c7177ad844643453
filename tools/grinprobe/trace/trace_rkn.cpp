// trace_rkn.cpp -- the adjusted march of one ray: its entry and passes, the
// budget, and the error control of each step (trace_rkn.h).
#include "trace_rkn.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "trace_ends.h"
#include "trace_march.h"
#include "trace_powers.h"

namespace grin::tracing {

namespace {

constexpr double kappa = 0.15;          // est = kappa e^(9/7)
constexpr double path_allowance = 2.5;  // allowed per length: tol / (this x size)
constexpr double first_step = 0.125;    // of the size, at the start of each pass
// No step is longer than a ball's diameter, or than a lens's size: a
// lens may be concave and has a rim and corners, where a long step (of a
// loose tolerance) would cut across the outside between its stages.
constexpr double longest_step_ball = 2, longest_step_lens = 1; // of the size
constexpr double shrink = 0.2;          // the next step's factor at least this
// Beyond this measure a step is too long for the pair's asymptotic law
// (a grazing ray in a steep ball turned by a radian in one step of a loose
// tolerance, its order-8 result no better than the order-6 one: 1.7 rad
// off at 1e-3): it is judged by the measure itself.  The law was
// calibrated on steps below it; at 1e-6 and tighter no kept step reaches it.
constexpr double asymptotic = 1e-4;
// Nor does a step that turns the ray by more than about this (in radians,
// as the chord of the unit directions) follow it: one that turned it by
// 1.2 rad beside the surface of that ball measured 8.5e-5 and was 1e-4
// off, and one at 1e-2 ran past its exit.  Such a step is cut.
constexpr double sharpest_turn = 0.75;

// Points drawn along each step with keep_path: the recorder thins them to
// what was asked for.
int points_per_step(const TraceOptions &o) { return std::max(2, o.path_points / 4); }

// The quintic Hermite through (r, T, D) at both ends of a step of h, at
// theta of the way: within O(h^6) of the ray, for drawing it.
Vec3 along_step(const Sample &a, const Vec3 &Ta, const Vec3 &rb, const Vec3 &Tb, const Vec3 &Db, double h,
                double theta)
{
    const double t = theta, t2 = t * t, t3 = t2 * t, t4 = t3 * t, t5 = t4 * t;
    const double h00 = 1 - 10 * t3 + 15 * t4 - 6 * t5, h01 = 10 * t3 - 15 * t4 + 6 * t5;
    const double h10 = t - 6 * t3 + 8 * t4 - 3 * t5, h11 = -4 * t3 + 7 * t4 - 3 * t5;
    const double h20 = 0.5 * (t2 - 3 * t3 + 3 * t4 - t5), h21 = 0.5 * (t3 - 2 * t4 + t5);
    return h00 * a.r + h01 * rb + h * (h10 * Ta + h11 * Tb) + (h * h) * (h20 * a.D + h21 * Db);
}

} // namespace

RknRay::RknRay(const IndexField &field, const Element &element, const TraceOptions &options)
    : raw_(field), options_(options), shape_(shape_of(element)), size_(shape_.size), scale_(scale(element)),
      smallest_(smallest_step(element)), floor_(smallest_ / 1024),
      ball_(shape_.kind == Element::Kind::ball),
      longest_((ball_ ? longest_step_ball : longest_step_lens) * size_), field_(field, 1, shape_.size)
{
}

void RknRay::begin(const Ray &ray)
{
    track_ = Track();
    track_.recorder = PathRecorder(options_.keep_path, options_.path_points);
    field_ = MarchField(raw_, 1, size_); // no calls counted until the entry's
    passes_ = 0;
    phase_ = Phase::finished;
    Entry entry;
    Stop stop;
    if (!enter(raw_, shape_, ray, options_, track_, &entry, &stop)) {
        end(track_, stop.status, stop.reason);
        return;
    }
    field_ = MarchField(raw_, track_.n_ref, size_);
    field_.scaled(entry.start, entry.n, entry.ngradn, &entry_, &bad_); // judged by enter
    t_in_ = entry.direction;
    start_pass(0);
}

RayTrace RknRay::take_result()
{
    track_.ray.evaluations += field_.calls();
    return track_.take_result();
}

// A pass from the entry, allowing per_length per unit of the march's
// parameter (0: the first pass's tol / (path_allowance size)).
void RknRay::start_pass(double per_length)
{
    if (passes_ > 0)
        track_.restart(options_);
    ++passes_;
    a_ = entry_;
    T_ = entry_.n * t_in_;
    dD_ = {0, 0, 0};
    // The same first step at every tolerance: one grown with a loose
    // tolerance (as tol^(1/8), the allowed step's law) saved a step at
    // 1e-6, but its error outgrew the estimate on exits near total
    // internal reflection (1.7e-6 rad at 1e-6 on n = 1.8 - 0.025 r^4 in a
    // ball of 2.5), and at 0.1 rad the drift it allowed was taken for a
    // ray stalling where n vanishes.
    H_ = first_step * size_;
    reach_ = 0;
    per_length_ = per_length > 0 ? per_length : options_.tolerance / (path_allowance * size_);
    // The closing step of the crossing errs by about 2e-4 tau^5 (tau in
    // sizes) on a steep profile: within 1e-4 of the tolerance up to this.
    closing_reach_ = 0.5 * size_ * std::sqrt(std::sqrt(options_.tolerance));
    est_sum_ = param_length_ = 0;
    phase_ = Phase::march;
    if (at_centre() && !look_ahead())
        return;
}

void RknRay::stop(RayStatus status, std::string reason)
{
    end(track_, status, std::move(reason));
    phase_ = Phase::finished;
}

bool RknRay::next(StepRequest *q)
{
    switch (phase_) {
    case Phase::finished:
        return false;
    case Phase::retrial:
        *q = {&a_, T_, ell_, false, nullptr};
        return true;
    case Phase::split:
        *q = {&a_, T_, ell_, true, &kink_};
        return true;
    case Phase::march:
    case Phase::trial:
        break;
    }
    if (out_of_budget())
        return false;
    H_ = std::min(H_, longest_);
    // A ball's exit is aimed at when the error allows the step to it,
    // though the growth of the next step is capped short of it (not where
    // a kinked centre may lie on the way: passes_centre looks within H_).
    const bool rough = kinked_centre(raw_);
    const double within = rough || !ball_ ? H_ : std::min(std::max(H_, reach_), longest_);
    ell_ = crossing_within(within);
    if (ell_ > within && passes_centre()) {
        *q = {&a_, T_, ell_, true, &kink_};
        return true;
    }
    phase_ = ell_ <= within ? Phase::trial : Phase::march;
    *q = {&a_, T_, phase_ == Phase::trial ? ell_ : H_, true, nullptr};
    return true;
}

// Why the march must stop before this advance, if it must.
bool RknRay::out_of_budget()
{
    const Vec3 &r = a_.r;
    if (Stop spent; budget_spent(track_, options_, size_, r, &spent)) {
        stop(spent.status, std::move(spent.reason));
        return true;
    }
    if (H_ < 2 * floor_) {
        // Where n nears zero the steps shrink without end: the ray cannot
        // pass there, and n's own rounding (of terms much larger than it)
        // drowns the step's error.
        const double n = a_.n * field_.n_ref();
        if (a_.n < 0.01)
            stop(RayStatus::invalid_index,
                 "n falls to " + reason_number(n) + " at " + reason_point(r) + ", on its way to zero: no ray passes there");
        else
            stop(RayStatus::step_limit, "tolerance " + reason_number(options_.tolerance) +
                                            " rad not reached: the step fell below " + reason_number(floor_) +
                                            " at " + reason_point(r) + ", where n = " + reason_number(n));
        return true;
    }
    return false;
}

void RknRay::take(const RknStep &s, bool ok)
{
    ++track_.ray.steps;
    if (!ok) {
        // Outside the element the field may be unusable: a step that
        // reaches there is cut short; inside, the ray cannot go on.
        if (where(shape_, bad_.r).distance >= 0 && phase_ != Phase::split) {
            H_ = 0.5 * (phase_ == Phase::march ? H_ : ell_);
            reach_ = 0;
            phase_ = Phase::march;
            return;
        }
        return stop(RayStatus::invalid_index, bad_index(bad_, "at "));
    }
    switch (phase_) {
    case Phase::march:
        return take_advance(s);
    case Phase::trial:
        return take_trial(s);
    case Phase::retrial:
        return take_retrial(s);
    case Phase::split:
        return take_split(s);
    case Phase::finished:
        return;
    }
}

// The step's error measure from the pair's difference: the direction's,
// and the position's and the path's still to go as angles.
double RknRay::measure(const RknStep &s) const
{
    const double direction = dot(s.eT, s.eT) / (a_.n * a_.n);
    const double dP = s.epath - dot(s.T, s.er);
    const double position = std::max(dot(s.er, s.er), dP * dP) / (scale_ * scale_);
    return std::sqrt(std::max(direction, position));
}

// The estimate of the kept (order-8) step's error.
double RknRay::estimate(const RknStep &s) const
{
    const double e = measure(s);
    return near_rough_centre(s) || e > asymptotic ? e : kappa * powers::nine_sevenths(e);
}

// The error allowed a step of h: its share of the tolerance, but never
// less than the rounding of a direction (a step of a millionth of the
// element's size must still be possible where the field changes on that
// scale: beside a kinked centre).
double RknRay::allowed(double h) const
{
    return std::max(per_length_ * h, 4 * std::numeric_limits<double>::epsilon());
}

// The next step's factor, uncapped above: est ~ h^9 against an
// allowance ~ h; HUGE_VAL where est is 0.
double RknRay::factor(double est, double allowed) const
{
    if (!(est > 0))
        return HUGE_VAL;
    return std::max(shrink, 0.9 * powers::eighth_root(allowed / est));
}

// A step too coarse: the march goes on from where it is with a shorter one.
void RknRay::shorten(double h, double f)
{
    H_ = h * std::min(f, 0.9);
    reach_ = 0;
    phase_ = Phase::march;
}

// Moves the ray to the end of a kept step of h.
void RknRay::keep(const RknStep &s, double h, double est)
{
    est_sum_ += est;
    track_.path += s.path;
    track_.length += h * s.end.n;
    param_length_ += h;
    track_.advanced(h);
    draw(s.r, s.T, s.end.D, h);
    track_.recorder.add(s.r);
    track_.note_drift(s.end, s.T);
    dD_ = slope_at_end(s.D5, s.D6, s.end.D, h);
    a_ = s.end;
    T_ = s.T;
}

// With keep_path, points along the way from where the ray is to the end
// (r, T, D) of a step of h, that end excluded.
void RknRay::draw(const Vec3 &r, const Vec3 &T, const Vec3 &D, double h)
{
    if (!options_.keep_path)
        return;
    const int k = points_per_step(options_);
    for (int i = 1; i < k; ++i)
        track_.recorder.add(along_step(a_, T_, r, T, D, h, double(i) / k));
}

// Whether a step of h ends outside, or passes outside on its way (a ray
// grazing the surface from inside, out and back within one step: its
// exit there missed), judged at quarters of the Hermite through its ends.
bool RknRay::leaves_on_the_way(const RknStep &s, double h) const
{
    if (where(shape_, s.r).distance >= 0)
        return true;
    for (const double theta : {0.25, 0.5, 0.75})
        if (where(shape_, along_step(a_, T_, s.r, s.T, s.end.D, h, theta)).distance >= 0)
            return true;
    return false;
}

// The factor below 1 that brings a step's turn of the ray within
// sharpest_turn, or 1 when it is within.
double RknRay::turn_factor(const RknStep &s) const
{
    const double turn = norm(unit(s.T) - unit(T_));
    return turn > sharpest_turn ? 0.9 * sharpest_turn / turn : 1;
}

void RknRay::take_advance(const RknStep &s)
{
    if (const double g = turn_factor(s); g < 1)
        return shorten(H_, g);
    const double est = estimate(s), ok = allowed(H_);
    const double f = factor(est, ok);
    if (!(est <= ok))
        return shorten(H_, f);
    if (leaves_on_the_way(s, H_)) { // curved out before the model said
        H_ *= 0.5;
        reach_ = 0;
        return;
    }
    keep(s, H_, est);
    reach_ = H_ * std::min(f, reach);
    H_ *= std::min(f, grow);
}

} // namespace grin::tracing
