// trace_step.h -- the field in the march's units, and the classic
// three-evaluation step: the fixed-step march takes it, and the adjusted
// march closes its exit crossing with it.
//
// With the optical ray vector T = n dr/ds and the parameter dt = ds/n,
// the ray equation is r'' = D(r) = n grad n, and one step of dt is the
// scheme of Sharma, Kumar and Ghatak (Appl. Opt. 21, 984, 1982):
//
//     A = dt D(r)
//     B = dt D(r + dt T/2 + dt A/8)
//     C = dt D(r + dt T + dt B/2)
//     r <- r + dt (T + (A + 2B)/6),   T <- T + (A + 4B + C)/6
//
// The optical path gains dt (n(r)^2 + 4 n_B^2 + n_C^2)/6, Simpson's rule
// for the integral of n^2 dt on the same three evaluations: the O(dt^3)
// errors of the B and C points cancel in that combination, so the path is
// as accurate as the position.  The D at the end of a step is the next
// step's A, so a step costs three evaluations.
//
// The march runs in units of the index at the entry, n_ref: n/n_ref and
// D/n_ref^2 (the path of a ray does not change when n is scaled), so that
// neither an index of 1e200 nor one of 1e-300 overflows or underflows T.
#ifndef GRINPROBE_TRACE_STEP_H
#define GRINPROBE_TRACE_STEP_H

#include <algorithm>
#include <cmath>
#include <limits>

#include "trace.h"

namespace grin {

// The field at a point, in the march's units.
struct Sample {
    Vec3 r;
    double n;
    Vec3 D;
};

// What the field gave where it could not be used, in its own units.
struct BadSample {
    Vec3 r;
    double n;
    Vec3 ngradn;
};

// The field scaled by the entry's index, judging each value it gives and
// counting the calls it makes.
class MarchField {
public:
    MarchField(const IndexField &field, double n_ref, double size)
        : field_(&field), n_ref_(n_ref), inv_(1 / n_ref), zero_(1e-12 * size)
    {
    }

    double n_ref() const { return n_ref_; }
    int calls() const { return calls_; }

    // False when n or n grad n is not finite, or n is not positive, or n is
    // below 1e-12 of its own change across the element (|grad n| times the
    // element's size): zero within the rounding of the terms that made it.
    // Then *bad holds what the field gave.
    bool sample(const Vec3 &r, Sample *s, BadSample *bad) const
    {
        double n;
        Vec3 ngradn;
        field_->eval(field_->context, r, &n, &ngradn);
        ++calls_;
        return scaled(r, n, ngradn, s, bad);
    }

    // What sample() makes of values the field gave at r, counted as a call.
    bool sampled(const Vec3 &r, double n, const Vec3 &ngradn, Sample *s, BadSample *bad) const
    {
        ++calls_;
        return scaled(r, n, ngradn, s, bad);
    }

    // The same, not counted.
    bool scaled(const Vec3 &r, double n, const Vec3 &ngradn, Sample *s, BadSample *bad) const
    {
        s->r = r;
        s->n = n * inv_;
        s->D = (ngradn * inv_) * inv_;
        if (usable(n, ngradn, *s))
            return true;
        *bad = {r, n, ngradn};
        return false;
    }

    // The test of sample(), on values in the field's own units.
    bool usable(double n, const Vec3 &ngradn) const
    {
        Sample scaled{{}, n * inv_, (ngradn * inv_) * inv_};
        return usable(n, ngradn, scaled);
    }

private:
    // n > zero |grad n| = zero |n grad n| / n, in the march's units (where
    // n is near 1, so that n^2 neither overflows nor underflows), with the
    // largest component for the length.
    bool usable(double n, const Vec3 &ngradn, const Sample &s) const
    {
        if (!(n > 0 && n <= std::numeric_limits<double>::max() && finite(ngradn)))
            return false;
        const double length = std::max(std::max(std::fabs(s.D.x), std::fabs(s.D.y)), std::fabs(s.D.z));
        return s.n * s.n > zero_ * length;
    }

    const IndexField *field_;
    double n_ref_, inv_;
    double zero_; // 1e-12 of the element's size
    mutable int calls_ = 0;
};

// One step's result; bad says whether a sample inside it was unusable
// (then the step's numbers mean nothing, and bad_sample says where).
struct Step {
    Vec3 r, T;
    double path; // gain of the integral of n^2 dt
    bool bad;
    BadSample bad_sample;
    Sample c; // the field at the last evaluation, next to r (O(dt^3) from it)
};

// A step that ends on a kink of the field (the centre of a profile with
// a1 != 0, which the ray passes through but for rounding) samples the field
// at its end `back` short of the centre on the line through it along the
// ray's direction u: there the field is that of the step's own side (the
// far side is another branch of a kinked profile, and the centre itself
// 0/0).  On that line the field is along u; what it gives across u there
// is the rounding of the point's offset over `back` (about 1e-6 of n n'),
// so a step of high order keeps only its part along u.
struct Kink {
    Vec3 centre, u;
    double back;

    // A point at least `back` short of the centre as it is; one closer
    // than that moved back along u.
    Vec3 near_side(const Vec3 &y) const
    {
        const double ahead = dot(centre - y, u);
        return ahead >= back ? y : y + (ahead - back) * u;
    }
    Vec3 along(const Vec3 &D) const { return dot(D, u) * u; }
};

// One step of dt from (a.r, T), a being the field there.
inline Step rk_step(const MarchField &field, const Sample &a, const Vec3 &T, double dt,
                    const Kink *kink = nullptr)
{
    Step s; // filled below; bad_sample only when bad (no zeroing on every step)
    const Vec3 A = dt * a.D;
    Sample b;
    BadSample bad_c;
    const bool b_ok =
        field.sample(a.r + (0.5 * dt) * T + (0.125 * dt) * A, &b, &s.bad_sample);
    const Vec3 B = dt * b.D;
    Vec3 pc = a.r + dt * T + (0.5 * dt) * B;
    if (kink)
        pc = kink->centre - kink->back * kink->u;
    const bool c_ok = field.sample(pc, &s.c, &bad_c);
    if (b_ok && !c_ok)
        s.bad_sample = bad_c;
    const Vec3 C = dt * s.c.D;
    constexpr double sixth = 1.0 / 6; // a product, not nine divisions a step
    s.r = a.r + dt * (T + sixth * (A + 2.0 * B));
    s.T = T + sixth * (A + 4.0 * B + C);
    s.path = sixth * dt * (a.n * a.n + 4.0 * b.n * b.n + s.c.n * s.c.n);
    s.bad = !(b_ok && c_ok);
    return s;
}

} // namespace grin

#endif
