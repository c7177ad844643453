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
        t.g = HUGE_VAL;
        return t;
    }
    t.g = finite(t.step.r) && finite(t.step.T) ? where(m.shape, t.step.r).g : HUGE_VAL;
    if (!(t.g == t.g))
        t.g = HUGE_VAL;
    return t;
}


namespace {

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

} // namespace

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

} // namespace grin::tracing
