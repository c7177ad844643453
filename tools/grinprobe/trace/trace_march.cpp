// trace_march.cpp -- the march inside with a fixed step: advances of one
// step of the classic scheme, each cut at the boundary and at a kinked
// centre.
#include <algorithm>
#include <cmath>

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

// The stop for what the field gave where it could not be used.
bool stopped_by(const BadSample &bad, Stop *stop)
{
    *stop = {RayStatus::invalid_index, bad_index(bad, "at ")};
    return false;
}

// What an advance of `length` meets: it stays inside, or ends on the
// boundary (the crossing found), or the field failed.
enum class Reach { inside, crossed, bad };

// cross: an advance that would reach the boundary, by the chord or by where
// its single step ends, becomes the search for the crossing (*out).  One
// that stays inside leaves its single step in `whole`.
Reach reach_of(const March &m, Track &track, const State &s, double length, const Kink *kink, Trial &whole,
               Crossing *out, BadSample *bad)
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
        *out = c;
        return Reach::crossed;
    }
    whole = c.trial; // it stays inside through the whole advance
    return Reach::inside;
}

} // namespace

// march: from the entry to the step that ends on the boundary.  Each
// advance is shortened to the closest approach to the field's centre, then
// either crosses the boundary or is taken inside; after an advance that
// ended on the centre, the next step starts from the field's limit along
// the ray.
bool march(const March &m, Track &track, State &s, Crossing *out, Stop *stop)
{
    BadSample bad;
    if (at_centre(m, s) && !look_ahead(m, s, &bad))
        return stopped_by(bad, stop);
    for (;;) {
        if (budget_spent(track, m.options, m.shape.size, s.at.r, stop))
            return false;
        const double H = std::min(m.step, m.largest);
        const double length = split_at_centre(m, s, H, track.ray.steps);
        const Kink centre = length < H ? Kink{m.raw.centre, unit(s.T), 4 * m.smallest} : Kink{};
        const Kink *kink = length < H ? &centre : nullptr;
        Trial whole; // the advance's single step, when it stays inside
        switch (reach_of(m, track, s, length, kink, whole, out, &bad)) {
        case Reach::crossed:
            return true;
        case Reach::bad:
            return stopped_by(bad, stop);
        case Reach::inside:
            break;
        }
        if (!advance(m, track, s, whole.step.r, whole.step.T, whole.step.path, length, &bad))
            return stopped_by(bad, stop);
        track.advanced(length);
        if (kink && at_centre(m, s) && !look_ahead(m, s, &bad))
            return stopped_by(bad, stop);
    }
}

bool budget_spent(const Track &track, const TraceOptions &options, double size, const Vec3 &r, Stop *stop)
{
    if (track.ray.steps >= options.max_steps) {
        *stop = {RayStatus::step_limit, "still inside at " + reason_point(r) + " after " +
                                            std::to_string(track.ray.steps) + " steps: its limit is " +
                                            std::to_string(options.max_steps)};
        return true;
    }
    if (track.length > path_budget * size) {
        *stop = {RayStatus::step_limit, "path longer than " + reason_number(path_budget) +
                                            " times the element's size, still inside at " + reason_point(r) +
                                            " (held in an orbit?)"};
        return true;
    }
    return false;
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
