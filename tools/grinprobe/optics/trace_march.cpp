// trace_march.cpp -- the march inside: advances of one step, or of a
// pair of half steps checked against a whole one, each cut at the
// boundary and at a kinked centre.
//
// Error control is step doubling: each advance of H takes one step of H
// and two of H/2 from the same point; with local errors of order H^5 the
// two results differ by 15/16 of the single step's error and by 15 times
// the pair's, so the pair's error is their difference over 15.  The pair,
// improved by that difference (Richardson's extrapolation), is kept.  The
// error allowed an advance is the tolerance times H over the element's
// size; the pair kept is far better than that estimate.
#include <algorithm>
#include <cmath>
#include <limits>

#include "trace_march.h"

namespace grin::tracing {

namespace {

// The straight-line distance from the point to where it would leave, as
// a step (in the march's parameter: a length over n), when that is within
// `length`; HUGE_VAL when the boundary is clearly further than that (where
// says the distance to it within a small factor; where a steep lens surface
// makes the factor larger, the check of where each step ends still finds
// the crossing).
double chord_exit(const March &m, const State &s, double length)
{
    if (-where(m.shape, s.at.r).distance > 2 * length * s.at.n)
        return HUGE_VAL;
    const Hit hit = first_crossing(m.shape, s.at.r, unit(s.T), false);
    return hit.found ? hit.t / s.at.n : HUGE_VAL;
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
    const double direction = dot(dT, dT) / (s.at.n * s.at.n);
    const double position = std::max(dot(dr, dr), dpath * dpath) / (m.geometry * m.geometry);
    return std::sqrt(std::max(direction, position));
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

// cross, in the adaptive march: the crossing's single step is kept only
// when its own error, against the pair of half steps, is within the
// allowance; otherwise the march goes on with a shorter step.
bool crossing_holds(const March &m, Track &track, const State &s, const Crossing &c, double *next)
{
    const double dt = 0.5 * c.length;
    const Step half1 = rk_step(m.field, s.at, s.T, dt);
    Sample mid;
    BadSample ignored;
    track.ray.steps += 2;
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
    if (track.ray.steps >= m.options.max_steps) {
        *stop = {RayStatus::step_limit, "still inside at " + reason_point(s.at.r) + " after " +
                                            std::to_string(track.ray.steps) + " steps: its limit is " +
                                            std::to_string(m.options.max_steps)};
        return true;
    }
    if (track.length > path_budget * m.shape.size) {
        *stop = {RayStatus::step_limit, "path longer than " + reason_number(path_budget) +
                                            " times the element's size, still inside at " +
                                            reason_point(s.at.r) + " (held in an orbit?)"};
        return true;
    }
    if (m.adaptive && H < 2 * m.floor) {
        // Where n nears zero the steps shrink without end: the ray cannot
        // pass there, and n's own rounding (of terms much larger than it)
        // drowns the step's error.
        const double n = s.at.n * m.field.n_ref();
        if (s.at.n < 0.01)
            *stop = {RayStatus::invalid_index, "n falls to " + reason_number(n) + " at " + reason_point(s.at.r) +
                                                   ", on its way to zero: no ray passes there"};
        else
            *stop = {RayStatus::step_limit, "tolerance " + reason_number(m.options.tolerance) +
                                                " rad not reached: the step fell below " +
                                                reason_number(m.floor) + " at " + reason_point(s.at.r) +
                                                ", where n = " + reason_number(n)};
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
    track.ray.steps += 2;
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
    constexpr double fifteenth = 1.0 / 15;
    const double e = fifteenth * error_of(m, s, dr, dT, pair - whole.step.path);
    const double allowed = allowance(m, length);
    *factor = resize(e, allowed);
    if (!(e <= allowed))
        return Pair::too_coarse;
    const Vec3 r = half2.r + fifteenth * dr;
    if (!is_inside(m, half1.r) || !is_inside(m, r))
        return Pair::leaves; // curving out before the chord says
    track.note_drift(mid, half1.T);
    track.recorder.add(half1.r);
    if (!advance(m, track, s, r, half2.T + fifteenth * dT, pair + fifteenth * (pair - whole.step.path), length,
                 bad))
        return Pair::bad;
    track.advanced(0.5 * length);
    return Pair::kept;
}

// The stop for what the field gave where it could not be used.
bool stopped_by(const BadSample &bad, Stop *stop)
{
    *stop = {RayStatus::invalid_index, bad_index(bad, "at ")};
    return false;
}

// What an advance of `length` meets: it stays inside, or ends on the
// boundary (the crossing found and, with error control, accurate enough),
// or must be tried again shorter, or the field failed.
enum class Reach { inside, crossed, again, bad };

// cross: an advance that would reach the boundary, by the chord or by where
// its single step ends, becomes the search for the crossing (*out).  One
// that stays inside leaves its single step in `whole`; one to try again
// has its length in H.
Reach reach_of(const March &m, Track &track, const State &s, double length, const Kink *kink, double &H,
               Trial &whole, Crossing *out, BadSample *bad)
{
    const double chord = chord_exit(m, s, length);
    if (chord > length) {
        whole = trial(m, s, length, track.ray.steps, kink);
        if (whole.bad_inside) {
            *bad = whole.step.bad_sample;
            return Reach::bad;
        }
        if (whole.distance < 0)
            return Reach::inside;
    }
    const Crossing c = find_crossing(m, s, length, std::min(chord, length), track.ray.steps);
    if (c.kind == Crossing::bad) {
        *bad = c.trial.step.bad_sample;
        return Reach::bad;
    }
    if (c.kind == Crossing::found) {
        if (m.adaptive && !crossing_holds(m, track, s, c, &H))
            return Reach::again;
        *out = c;
        return Reach::crossed;
    }
    whole = c.trial; // it stays inside through the whole advance
    return Reach::inside;
}

// An advance inside: the single step `whole` (fixed steps) or the pair of
// half steps checked against it, with the next advance's length into H.
// After an advance that ended on the centre, the next step starts from
// the field's limit along the ray.  False with *bad when the field failed.
bool take_advance(const March &m, Track &track, State &s, const Trial &whole, double length, const Kink *kink,
                  double &H, BadSample *bad)
{
    bool kept = true;
    if (!m.adaptive) {
        if (!advance(m, track, s, whole.step.r, whole.step.T, whole.step.path, length, bad))
            return false;
        track.advanced(length);
    } else {
        double factor = 1;
        switch (advance_pair(m, track, s, whole, length, kink, &factor, bad)) {
        case Pair::bad:
            return false;
        case Pair::leaves:
            kept = false;
            H = 0.5 * length;
            break;
        case Pair::kept: // a pair shortened at the centre leaves the step as it was
            H = length < H ? H : length * factor;
            break;
        case Pair::too_coarse:
            kept = false;
            H = length * factor;
            break;
        }
    }
    return !(kept && kink && at_centre(m, s)) || look_ahead(m, s, bad);
}

} // namespace

// march: from the entry to the step that ends on the boundary.  Each
// advance is shortened to the closest approach to the field's centre, then
// either crosses the boundary or is taken inside.
bool march(const March &m, Track &track, State &s, Crossing *out, Stop *stop)
{
    double H = m.step; // the advance: one step, or a pair of half steps
    BadSample bad;
    if (at_centre(m, s) && !look_ahead(m, s, &bad))
        return stopped_by(bad, stop);
    for (;;) {
        if (out_of_budget(m, track, s, H, stop))
            return false;
        H = std::min(H, m.largest);
        const double length = split_at_centre(m, s, H, track.ray.steps);
        const Kink centre = length < H ? Kink{m.raw.centre, unit(s.T), 4 * m.smallest} : Kink{};
        const Kink *kink = length < H ? &centre : nullptr;
        Trial whole; // the advance's single step, when it stays inside
        switch (reach_of(m, track, s, length, kink, H, whole, out, &bad)) {
        case Reach::crossed:
            return true;
        case Reach::bad:
            return stopped_by(bad, stop);
        case Reach::again:
            continue;
        case Reach::inside:
            break;
        }
        if (!take_advance(m, track, s, whole, length, kink, H, &bad))
            return stopped_by(bad, stop);
    }
}

// "n = -0.0012 at (0, 0, 1.7)".
std::string bad_index(const BadSample &b, const char *where_words)
{
    std::string what;
    if (!std::isfinite(b.n) || !(b.n > 0))
        what = "n = " + reason_number(b.n);
    else if (!finite(b.ngradn))
        what = "n grad n = " + reason_point(b.ngradn);
    else
        what = "n = " + reason_number(b.n) + ", zero within the rounding of its change";
    return what + " " + where_words + reason_point(b.r);
}

} // namespace grin::tracing
