// trace_ray.cpp -- one ray through the element, in four phases: enter
// (find the first inward crossing and refract), march (Runge-Kutta steps,
// their size chosen by error control unless fixed), cross (the partial
// step that ends on the boundary) and leave (refract out); finish() is
// the one place that fills the result.
//
// Error control is step doubling: each advance of H takes one step of H
// and two of H/2 from the same point; with local errors of order H^5 the
// two results differ by 15/16 of the single step's error and by 15 times
// the pair's, so the pair's error is their difference over 15.  The pair,
// improved by that difference (Richardson's extrapolation), is kept.  The
// error allowed an advance is the tolerance times H over the element's
// size; the pair kept is far better than that estimate.  A ray whose exit
// refraction magnifies errors (a steep exit from a dense element) is
// traced again with the allowance divided by the magnification.
#include <algorithm>
#include <cmath>
#include <limits>

#include "format.h"
#include "trace_geometry.h"
#include "trace_step.h"

namespace grin {

namespace {

// The crossing is accepted within this fraction of the element's size (a
// tenth of the 1e-12 promised, for the rounding of the last digits).
constexpr double crossing_tolerance = 1e-13;

// A ray still inside after a path this many element sizes long is lost.
constexpr double path_budget = 1000;

// The error allowed per unit length of path: tolerance / (this many
// sizes).  With the pair improved by Richardson's extrapolation, the
// errors kept are far below the estimate.
constexpr double path_allowance = 1;

// A ray is traced again when the refraction out could lift the errors
// allowed inside above this fraction of the tolerance.
constexpr double retrace_above = 4;

// The rounding of a direction computed over a path of many steps.
constexpr double rounding_floor = 1e-15;

std::string value(double v) { return format_with("%.6g", v); }

std::string place(const Vec3 &p) { return "(" + value(p.x) + ", " + value(p.y) + ", " + value(p.z) + ")"; }

// A direction scaled so that its length neither overflows nor underflows.
Vec3 unit(const Vec3 &d)
{
    const double m = std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    return normalized(d / m);
}

double degrees(double radians) { return radians * (180 / 3.14159265358979323846); }

// Points kept for drawing: every stride-th, the stride doubling whenever
// the list reaches twice the wanted count, so the list stays between
// `wanted` and twice as many points whatever the step.
class PathRecorder {
public:
    PathRecorder(bool on, int wanted) : on_(on), wanted_(static_cast<std::size_t>(std::max(wanted, 2))) {}

    void add(const Vec3 &p)
    {
        if (!on_)
            return;
        if (!points_.empty() && ++skipped_ < stride_)
            return;
        skipped_ = 0;
        points_.push_back(p);
        if (points_.size() < 2 * wanted_)
            return;
        for (std::size_t i = 0; 2 * i < points_.size(); ++i)
            points_[i] = points_[2 * i];
        points_.resize((points_.size() + 1) / 2);
        stride_ *= 2;
    }

    void end(const Vec3 &p)
    {
        if (on_)
            points_.push_back(p);
    }

    std::vector<Vec3> take() { return std::move(points_); }

private:
    bool on_;
    std::size_t wanted_;
    std::size_t stride_ = 1, skipped_ = 0;
    std::vector<Vec3> points_;
};

// What a ray has done so far, in the march's units.
struct Track {
    RayStatus status = RayStatus::missed;
    std::string reason;
    bool has_entry = false, has_exit = false, has_direction = false;
    Vec3 entry{}, exit{}, direction{};
    double n_ref = 1;     // the entry's index: the march's unit
    double path = 0;      // integral of n^2 dt
    double drift = 0;     // largest | |T| - n |
    double stall = 0;     // largest | |T| - n | / n, where n was stall_n ...
    double stall_n = 0;
    Vec3 stall_at{};      // ... at this point
    double length = 0;    // of the path so far
    int steps = 0;
    double step_min = HUGE_VAL, step_max = 0;
    double magnification = 1; // of a direction error by the refraction out
    PathRecorder recorder{false, 0};

    void advanced(double step)
    {
        step_min = std::min(step_min, step);
        step_max = std::max(step_max, step);
    }
    void note_drift(const Sample &s, const Vec3 &T)
    {
        const double d = std::fabs(norm(T) - s.n);
        drift = std::max(drift, d);
        if (d > stall * s.n) {
            stall = d / s.n;
            stall_n = s.n * n_ref;
            stall_at = s.r;
        }
    }
};

// How the ray ended.
Track &end(Track &t, RayStatus status, std::string reason)
{
    t.status = status;
    t.reason = std::move(reason);
    return t;
}

// The one place that fills the result.
RayTrace finish(Track &t)
{
    RayTrace out;
    out.status = t.status;
    out.reason = std::move(t.reason);
    out.has_entry = t.has_entry;
    out.has_exit = t.has_exit;
    out.has_direction = t.has_direction;
    out.entry = t.entry;
    out.exit = t.exit;
    out.direction = t.direction;
    out.optical_path = t.path * t.n_ref;
    out.drift = t.drift * t.n_ref;
    out.steps = t.steps;
    if (t.step_max > 0) {
        out.step_min = t.step_min;
        out.step_max = t.step_max;
    }
    out.path = t.recorder.take();
    return out;
}

std::string bad_index(const BadSample &b, const char *where_words)
{
    std::string what;
    if (!std::isfinite(b.n) || !(b.n > 0))
        what = "n = " + value(b.n);
    else if (!finite(b.ngradn))
        what = "n grad n = (" + value(b.ngradn.x) + ", " + value(b.ngradn.y) + ", " +
               value(b.ngradn.z) + ")";
    else
        what = "n = " + value(b.n) + ", zero within the rounding of its change";
    return what + " " + where_words + place(b.r);
}

// ---- The march's state and its pieces ------------------------------------------------

struct March {
    const MarchField &field;
    const Shape &shape;
    const IndexField &raw;  // for the field's centre
    const TraceOptions &options;
    bool adaptive;
    double step;            // fixed step, or where the adaptive one starts
    double per_length;      // error allowed per unit length of path
    double geometry;        // length that turns a position error into an angle
    double smallest, largest; // a usable step; the element's size
    double floor;             // the adaptive step's least: rounding, with a margin
    double crossing;        // |g| accepted on the boundary
};

struct State {
    Sample at;
    Vec3 T;
};

struct Stop {
    RayStatus status;
    std::string reason;
};

// The straight-line distance from the point to where it would leave, as
// a step (in the march's parameter: a length over n), when that is within
// `length`; HUGE_VAL when the boundary is further than that (-g is at
// most the distance to it, within a small factor).
double chord_exit(const March &m, const State &s, double length)
{
    if (-where(m.shape, s.at.r).g > 2 * length * s.at.n)
        return HUGE_VAL;
    const Hit hit = first_crossing(m.shape, s.at.r, unit(s.T), false);
    return hit.found ? hit.t / s.at.n : HUGE_VAL;
}

// Within this distance of the centre a ray passes through it but for
// rounding.
double near_centre(const March &m) { return m.smallest / 16; }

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

bool is_inside(const March &m, const Vec3 &p) { return where(m.shape, p).g < 0; }

// A single step of `length` from s, and where it ends: g > 0 outside
// (also when a sample outside was unusable), bad_inside when a sample
// inside the element was.
struct Trial {
    Step step;
    double g;
    bool bad_inside;
};

Trial trial(const March &m, const State &s, double length, int &steps, const Kink *kink = nullptr)
{
    ++steps;
    Trial t{rk_step(m.field, s.at, s.T, length, kink), 0, false};
    if (t.step.bad) {
        t.bad_inside = is_inside(m, t.step.bad_sample.r);
        t.g = HUGE_VAL;
        return t;
    }
    t.g = finite(t.step.r) && finite(t.step.T) ? where(m.shape, t.step.r).g : HUGE_VAL;
    if (!(t.g == t.g))
        t.g = HUGE_VAL;
    return t;
}

// The single step from s that ends on the boundary, searched within
// (0, reach] from a first guess: regula falsi, Illinois variant (the stale
// end's g is halved so both ends keep moving).
struct Crossing {
    enum Kind { found, stays_inside, bad } kind;
    Trial trial;
    double length;
};

// One end of the bracket: the step's length, its boundary function (g
// as found, and as the Illinois rule weights it) and its trial.
struct End {
    double length, g, weight;
    Trial trial;
    bool tried; // false for the start point, which has no trial
};

struct Bracket {
    End in, out; // in.g < 0 <= out.g
};

// Shrinks the bracket by regula falsi until one end is on the boundary.
Crossing close_bracket(const March &m, const State &s, Bracket k, int &steps)
{
    int side = 0;
    for (int i = 0; i < 200 && k.out.g > m.crossing && -k.in.g > m.crossing; ++i) {
        double length = (k.in.length * k.out.weight - k.out.length * k.in.weight) / (k.out.weight - k.in.weight);
        if (!(length > k.in.length && length < k.out.length))
            length = 0.5 * (k.in.length + k.out.length);
        if (!(length > k.in.length && length < k.out.length))
            break; // the bracket is down to adjacent doubles
        const Trial t = trial(m, s, length, steps);
        if (t.bad_inside)
            return {Crossing::bad, t, length};
        const bool inside = t.g < 0;
        (inside ? k.in : k.out) = {length, t.g, t.g, t, true};
        if (side == (inside ? -1 : +1))
            (inside ? k.out : k.in).weight *= 0.5;
        side = inside ? -1 : +1;
    }
    const End &best = k.in.tried && std::fabs(k.in.g) < std::fabs(k.out.g) ? k.in : k.out;
    return {Crossing::found, best.trial, best.length};
}

Crossing find_crossing(const March &m, const State &s, double reach, double guess, int &steps)
{
    const double g0 = where(m.shape, s.at.r).g;
    Bracket k{{0, g0, g0, {}, false}, {}};
    const Trial first = trial(m, s, guess, steps);
    if (first.bad_inside)
        return {Crossing::bad, first, guess};
    if (std::fabs(first.g) <= m.crossing)
        return {Crossing::found, first, guess};
    if (first.g < 0) {
        // Inside at the guess: the crossing is further, or there is none.
        if (!(reach > guess))
            return {Crossing::stays_inside, first, guess};
        const Trial far = trial(m, s, reach, steps);
        if (far.bad_inside)
            return {Crossing::bad, far, reach};
        if (far.g < 0)
            return {Crossing::stays_inside, far, reach};
        k = {{guess, first.g, first.g, first, true}, {reach, far.g, far.g, far, true}};
        return close_bracket(m, s, k, steps);
    }
    k.out = {guess, first.g, first.g, first, true};
    if (!(g0 < 0)) {
        // Starting on the boundary (at the entry), g(0) = 0 is not the
        // crossing: halve towards it for a point inside.
        while (!k.in.tried && k.out.length > 0) {
            const double length = 0.5 * k.out.length;
            const Trial t = trial(m, s, length, steps);
            if (t.bad_inside)
                return {Crossing::bad, t, length};
            (t.g < 0 ? k.in : k.out) = {length, t.g, t.g, t, true};
            if (steps > m.options.max_steps || length < m.floor)
                break;
        }
        if (!k.in.tried) // inside for less than the rounding can resolve
            return {Crossing::found, k.out.trial, k.out.length};
    }
    return close_bracket(m, s, k, steps);
}

// Moves s to the end of an accepted step, sampling the field there.
bool advance(const March &m, Track &track, State &s, const Vec3 &r, const Vec3 &T, double path,
             double length, BadSample *bad)
{
    Sample next;
    if (!m.field.sample(r, &next, bad))
        return false;
    s.at = next;
    s.T = T;
    track.path += path;
    track.length += length * s.at.n;
    track.note_drift(s.at, s.T);
    track.recorder.add(r);
    return true;
}

// The error of a step measured by the difference of two results: the
// direction's error, and the position's and the optical path's as angles.
double error_of(const March &m, const State &s, const Vec3 &dr, const Vec3 &dT, double dpath)
{
    return std::max({norm(dT) / s.at.n, norm(dr) / m.geometry, std::fabs(dpath) / m.geometry});
}

// The error allowed a step of `length`: its share of the tolerance, but
// never less than the rounding of a direction (a step of a millionth of
// the element's size must still be possible, where the field changes on
// that scale: beside a kinked centre).
double allowance(const March &m, double length)
{
    return std::max(m.per_length * length, 4 * std::numeric_limits<double>::epsilon());
}

// The factor for the next step from error e against allowed: errors of
// order H^5 against an allowance of order H.
double resize(double e, double allowed)
{
    if (!(e > 0))
        return 4;
    return std::min(4.0, std::max(0.1, 0.8 * std::sqrt(std::sqrt(allowed / e))));
}

// ---- The phases ---------------------------------------------------------------------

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
    const bool starts_inside = where(shape, r).g < 0;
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
    track.has_entry = true;
    track.entry = r;
    track.recorder.add(r);
    if (!starts_inside && face == Face::rim) {
        *stop = {RayStatus::vignetted, "meets the rim at " + place(r)};
        return false;
    }
    double n;
    Vec3 g;
    field.eval(field.context, r, &n, &g);
    const MarchField judge(field, std::isfinite(n) && n > 0 ? n : 1, shape.size); // in its own units
    if (!judge.usable(n, g) || !std::isfinite(1 / n)) {
        *stop = {RayStatus::invalid_index, bad_index({r, n, g}, "at the entry ")};
        return false;
    }
    track.n_ref = n;
    Vec3 t = d;
    if (!starts_inside && !refract(d, outward_normal(shape, face, r), options.outside_index, n, &t)) {
        *stop = {RayStatus::total_internal_reflection,
                 "cannot enter at " + place(r) + ": n = " + value(n) + " inside, " +
                     value(options.outside_index) + " outside"};
        return false;
    }
    *start = r;
    *direction = t;
    return true;
}

// cross, in the adaptive march: the crossing's single step is kept only
// when its own error, against the pair of half steps, is within the
// allowance; otherwise the march goes on with a shorter step.
bool crossing_holds(const March &m, Track &track, const State &s, const Crossing &c, double *next)
{
    const double dt = 0.5 * c.length;
    const Step half1 = rk_step(m.field, s.at, s.T, dt);
    Sample mid;
    BadSample ignored;
    track.steps += 2;
    if (half1.bad || !m.field.sample(half1.r, &mid, &ignored))
        return true; // the halves reach outside where the field fails: keep the single step
    const Step half2 = rk_step(m.field, mid, half1.T, dt);
    if (half2.bad)
        return true;
    const double e = error_of(m, s, half2.r - c.trial.step.r, half2.T - c.trial.step.T,
                              half1.path + half2.path - c.trial.step.path);
    const double allowed = allowance(m, c.length);
    if (e <= allowed || c.length <= 2 * m.floor)
        return true;
    *next = c.length * resize(e, allowed);
    return false;
}

// Why the march must stop before this advance, if it must.
bool out_of_budget(const March &m, const Track &track, const State &s, double H, Stop *stop)
{
    if (track.steps >= m.options.max_steps) {
        *stop = {RayStatus::step_limit, "still inside at " + place(s.at.r) + " after " +
                                            std::to_string(track.steps) + " steps: its limit is " +
                                            std::to_string(m.options.max_steps)};
        return true;
    }
    if (track.length > path_budget * m.shape.size) {
        *stop = {RayStatus::step_limit, "path longer than " + value(path_budget) +
                                            " times the element's size, still inside at " +
                                            place(s.at.r) + " (held in an orbit?)"};
        return true;
    }
    if (m.adaptive && H < 2 * m.floor) {
        // Where n nears zero the steps shrink without end: the ray cannot
        // pass there, and n's own rounding (of terms much larger than it)
        // drowns the step's error.
        const double n = s.at.n * m.field.n_ref();
        if (s.at.n < 0.01)
            *stop = {RayStatus::invalid_index, "n falls to " + value(n) + " at " + place(s.at.r) +
                                                   ", on its way to zero: no ray passes there"};
        else
            *stop = {RayStatus::step_limit, "tolerance " + value(m.options.tolerance) +
                                                " rad not reached: the step fell below " +
                                                value(m.floor) + " at " + place(s.at.r) +
                                                ", where n = " + value(n)};
        return true;
    }
    return false;
}

// The adaptive advance: the pair of half steps against the whole step of
// `length`, kept (s moved to the end) when its error is within the
// allowance; *factor scales the advance for the next try.
enum class Pair { kept, too_coarse, leaves, bad };

Pair advance_pair(const March &m, Track &track, State &s, const Trial &whole, double length,
                  const Kink *kink, double *factor, BadSample *bad)
{
    const double dt = 0.5 * length;
    const Step half1 = rk_step(m.field, s.at, s.T, dt);
    Sample mid;
    track.steps += 2;
    if (half1.bad || !m.field.sample(half1.r, &mid, bad)) {
        if (half1.bad)
            *bad = half1.bad_sample;
        return Pair::bad;
    }
    const Step half2 = rk_step(m.field, mid, half1.T, dt, kink);
    if (half2.bad) {
        *bad = half2.bad_sample;
        return Pair::bad;
    }
    const Vec3 dr = half2.r - whole.step.r, dT = half2.T - whole.step.T;
    const double pair = half1.path + half2.path;
    const double e = error_of(m, s, dr, dT, pair - whole.step.path) / 15;
    const double allowed = allowance(m, length);
    *factor = resize(e, allowed);
    if (!(e <= allowed))
        return Pair::too_coarse;
    const Vec3 r = half2.r + dr / 15.0;
    if (!is_inside(m, half1.r) || !is_inside(m, r))
        return Pair::leaves; // curving out before the chord says
    track.note_drift(mid, half1.T);
    track.recorder.add(half1.r);
    if (!advance(m, track, s, r, half2.T + dT / 15.0, pair + (pair - whole.step.path) / 15, length, bad))
        return Pair::bad;
    track.advanced(0.5 * length);
    return Pair::kept;
}

// march: from the entry to the step that ends on the boundary.  Each
// advance is shortened to the closest approach to the field's centre; one
// that would reach the boundary (by the chord, or by where its step ends)
// becomes the search for the crossing.
bool march(const March &m, Track &track, State &s, Crossing *out, Stop *stop)
{
    double H = m.step; // the advance: one step, or a pair of half steps
    BadSample bad;
    if (at_centre(m, s) && !look_ahead(m, s, &bad)) {
        *stop = {RayStatus::invalid_index, bad_index(bad, "at ")};
        return false;
    }
    for (;;) {
        if (out_of_budget(m, track, s, H, stop))
            return false;
        H = std::min(H, m.largest);
        const double length = split_at_centre(m, s, H, track.steps);
        const Kink centre = length < H ? Kink{m.raw.centre, unit(s.T), 4 * m.smallest} : Kink{};
        const Kink *kink = length < H ? &centre : nullptr;
        const double ell = chord_exit(m, s, length);
        Trial whole; // set below when the advance is tried whole
        if (ell > length) {
            whole = trial(m, s, length, track.steps, kink);
            if (whole.bad_inside) {
                *stop = {RayStatus::invalid_index, bad_index(whole.step.bad_sample, "at ")};
                return false;
            }
        }
        if (ell <= length || !(whole.g < 0)) {
            const Crossing c = find_crossing(m, s, length, std::min(ell, length), track.steps);
            if (c.kind == Crossing::bad) {
                *stop = {RayStatus::invalid_index, bad_index(c.trial.step.bad_sample, "at ")};
                return false;
            }
            if (c.kind == Crossing::found) {
                if (!m.adaptive || crossing_holds(m, track, s, c, &H)) {
                    *out = c;
                    return true;
                }
                continue;
            }
            whole = c.trial; // it stays inside through the whole advance
        }
        bool kept = false;
        if (!m.adaptive) {
            kept = advance(m, track, s, whole.step.r, whole.step.T, whole.step.path, length, &bad);
            if (!kept) {
                *stop = {RayStatus::invalid_index, bad_index(bad, "at ")};
                return false;
            }
            track.advanced(length);
        } else {
            double factor = 1;
            switch (advance_pair(m, track, s, whole, length, kink, &factor, &bad)) {
            case Pair::bad:
                *stop = {RayStatus::invalid_index, bad_index(bad, "at ")};
                return false;
            case Pair::leaves:
                H = 0.5 * length;
                break;
            case Pair::kept: // a pair shortened at the centre leaves the step as it was
                kept = true;
                H = length < H ? H : length * factor;
                break;
            case Pair::too_coarse:
                H = length * factor;
                break;
            }
        }
        if (kept && kink && at_centre(m, s) && !look_ahead(m, s, &bad)) {
            *stop = {RayStatus::invalid_index, bad_index(bad, "at ")};
            return false;
        }
    }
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
    track.has_exit = true;
    track.exit = step.r;
    track.recorder.end(step.r);
    if (track.stall > 1e-2)
        return end(track, RayStatus::invalid_index,
                      "n = " + value(track.stall_n) + " at " + place(track.stall_at) + ", where | |T| - n | is " +
                          value(track.stall) + " n: the ray stalls where the index vanishes");
    const Face face = where(m.shape, step.r).face;
    if (face == Face::rim)
        return end(track, RayStatus::vignetted, "leaves through the rim at " + place(step.r));
    const Vec3 t = unit(step.T);
    const Vec3 normal = outward_normal(m.shape, face, step.r);
    Vec3 out;
    const double n = at.n * m.field.n_ref();
    if (!refract(t, normal, n, m.options.outside_index, &out)) {
        const double incidence = std::acos(std::min(1.0, std::fabs(dot(t, normal))));
        return end(track, RayStatus::total_internal_reflection,
                      "cannot leave at " + place(step.r) + ": incidence " + value(degrees(incidence)) +
                          "\u00b0 beyond the critical angle " +
                          value(degrees(std::asin(std::min(1.0, m.options.outside_index / n)))) + "\u00b0");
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
                      "leaving at " + place(step.r) + " magnifies the direction's error " +
                          value(track.magnification) + " times (n = " + value(n) + " inside, " +
                          value(m.options.outside_index) + " outside): the tolerance " +
                          value(m.options.tolerance) + " rad cannot be reached");
    track.has_direction = true;
    track.direction = out;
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
    if (!(options.step > 0) && track.status == RayStatus::ok) {
        const double inside = options.tolerance * track.length / (path_allowance * shape_of(element).size);
        const double excess = track.magnification * inside / (retrace_above * options.tolerance);
        if (excess > 1) {
            const int first = track.steps;
            track = trace_once(field, element, ray, options, 0.9 * options.tolerance / excess);
            track.steps += first;
        }
    }
    return finish(track);
}

} // namespace grin
