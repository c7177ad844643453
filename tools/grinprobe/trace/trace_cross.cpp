// trace_cross.cpp -- the single step that ends on the element's boundary:
// a trial step of any length, and the bracket around the crossing closed
// by regula falsi (Illinois variant).
#include <cmath>

#include "trace_march.h"

namespace grin::tracing {

Trial trial(const March &m, const State &s, double length, int &steps, const Kink *kink)
{
    ++steps;
    Trial t{rk_step(m.field, s.at, s.T, length, kink), 0, false};
    if (t.step.bad) {
        t.bad_inside = is_inside(m, t.step.bad_sample.r);
        t.distance = HUGE_VAL;
        return t;
    }
    t.distance = finite(t.step.r) && finite(t.step.T) ? where(m.shape, t.step.r).distance : HUGE_VAL;
    if (!(t.distance == t.distance))
        t.distance = HUGE_VAL;
    return t;
}

namespace {

// One end of the bracket: the step's length, where it ends (the distance
// as found, and as the Illinois rule weights it) and its trial.
struct End {
    double length, distance, weight;
    Trial trial;
    bool tried; // false for the start point, which has no trial
};

// The end a trial of `length` makes.
End end_at(double length, const Trial &t) { return {length, t.distance, t.distance, t, true}; }

struct Bracket {
    End in, out; // in.distance < 0 <= out.distance
};

// Shrinks the bracket by regula falsi until one end is on the boundary.
Crossing close_bracket(const March &m, const State &s, Bracket bracket, int &steps)
{
    End &in = bracket.in, &out = bracket.out;
    int side = 0;
    for (int i = 0; i < 200 && out.distance > m.crossing && -in.distance > m.crossing; ++i) {
        double length = (in.length * out.weight - out.length * in.weight) / (out.weight - in.weight);
        if (!(length > in.length && length < out.length))
            length = 0.5 * (in.length + out.length);
        if (!(length > in.length && length < out.length))
            break; // the bracket is down to adjacent doubles
        const Trial t = trial(m, s, length, steps);
        if (t.bad_inside)
            return {Crossing::bad, t, length};
        const bool inside = t.distance < 0;
        (inside ? in : out) = end_at(length, t);
        if (side == (inside ? -1 : +1))
            (inside ? out : in).weight *= 0.5;
        side = inside ? -1 : +1;
    }
    const End &best = in.tried && std::fabs(in.distance) < std::fabs(out.distance) ? in : out;
    return {Crossing::found, best.trial, best.length};
}

} // namespace

Crossing find_crossing(const March &m, const State &s, double reach, double guess, int &steps)
{
    const double start_distance = where(m.shape, s.at.r).distance;
    const Trial first = trial(m, s, guess, steps);
    if (first.bad_inside)
        return {Crossing::bad, first, guess};
    if (std::fabs(first.distance) <= m.crossing)
        return {Crossing::found, first, guess};
    if (first.distance < 0) {
        // Inside at the guess: the crossing is further, or there is none.
        if (!(reach > guess))
            return {Crossing::stays_inside, first, guess};
        const Trial far = trial(m, s, reach, steps);
        if (far.bad_inside)
            return {Crossing::bad, far, reach};
        if (far.distance < 0)
            return {Crossing::stays_inside, far, reach};
        return close_bracket(m, s, {end_at(guess, first), end_at(reach, far)}, steps);
    }
    Bracket bracket{{0, start_distance, start_distance, {}, false}, end_at(guess, first)};
    if (!(start_distance < 0)) {
        // Starting on the boundary (at the entry), distance 0 there is not
        // the crossing: halve towards it for a point inside.
        while (!bracket.in.tried && bracket.out.length > 0) {
            const double length = 0.5 * bracket.out.length;
            const Trial t = trial(m, s, length, steps);
            if (t.bad_inside)
                return {Crossing::bad, t, length};
            (t.distance < 0 ? bracket.in : bracket.out) = end_at(length, t);
            if (steps > m.options.max_steps || length < m.floor)
                break;
        }
        if (!bracket.in.tried) // inside for less than the rounding can resolve
            return {Crossing::found, bracket.out.trial, bracket.out.length};
    }
    return close_bracket(m, s, bracket, steps);
}

} // namespace grin::tracing
