// trace_centre.h -- the one rule of both marches at the field's centre,
// where a profile with a1 or a3 non-zero has a kink and no gradient (the
// plug-in gives NaN there): when an advance is cut to end on it, how the
// cut is corrected, and what the next step starts from there.  The fixed
// step and the adjusted step differ only in how they take the cut step
// (trace_centre.cpp).
#ifndef GRINPROBE_TRACE_CENTRE_H
#define GRINPROBE_TRACE_CENTRE_H

#include <algorithm>
#include <cmath>

#include "trace.h"
#include "trace_step.h"
#include "trace_track.h" // unit

namespace grin::tracing {

// Within this distance of the field's centre a ray passes through it but
// for rounding (`smallest` the least usable step).  Further off, the field
// is smooth on the scale of the distance, and the step control resolves it.
inline double centre_rounding(double smallest) { return smallest / 16; }

// Whether the field's centre is a kink that a march must split at and
// look past: it has one, and is not smooth there (a1 or a3 non-zero).  At a
// smooth centre the field is smooth on every scale, and the steps pass it
// like any point (either march, the fixed step too).
inline bool kinked_centre(const IndexField &f) { return f.has_centre && !f.smooth_centre; }

// The rule, set once for an element: the field's centre, whether it is
// kinked, the rounding within which a ray is on it, the distance `back`
// short of it where a step that ends on it samples its own side, and how
// close to the plane through it the end of a cut step must come.
class CentreRule {
public:
    CentreRule(const IndexField &f, double smallest, double settled)
        : centre_(f.centre), kinked_(kinked_centre(f)), near_(centre_rounding(smallest)), back_(4 * smallest),
          settled_(settled)
    {
    }

    bool kinked() const { return kinked_; }

    // Whether r is on a kinked centre but for rounding (within 1/64 of the
    // distance the limit looks ahead): there the limit along the ray is
    // the field, and the part of the field it misses is a kick of about a1
    // times that distance.
    bool on(const Vec3 &r) const
    {
        const Vec3 q = r - centre_;
        return kinked_ && dot(q, q) <= near_ * near_;
    }

    // The first guess at the length of an advance of H from (r, T = n
    // dr/ds) cut at its closest approach to a kinked centre, when it passes
    // the centre within rounding and well inside the advance (a tiny
    // remainder is not split off); 0 when it is not cut.
    double cut(const Vec3 &r, const Vec3 &T, double n, double H) const
    {
        if (!kinked_)
            return 0;
        const Vec3 q = centre_ - r;
        const double reach = H * n;
        if (dot(q, q) > reach * reach)
            return 0; // the centre is beyond this advance
        const Vec3 u = unit(T);
        const double along = dot(q, u);
        const Vec3 off = q - along * u;
        const double dt = along / n;
        if (!(dt > 1e-3 * H && dt < H) || dot(off, off) > near_ * near_)
            return 0;
        return dt;
    }

    // The kink a step cut at the centre heading along T samples short of.
    Kink kink(const Vec3 &T) const { return {centre_, unit(T), back_}; }

    // Newton's correction of a cut step's length, which ended at r with
    // T (d r_end / d dt = T_end): the plane through the centre normal to u
    // is `ahead` of the end, reached at speed T.u.
    double ahead(const Vec3 &r, const Vec3 &u) const { return dot(centre_ - r, u); }
    bool settled(double ahead) const { return !(std::fabs(ahead) > settled_); } // NaN: no use going on

    // On the centre, the next step's first evaluation is the field's limit
    // along the ray from the far side: n and n grad n's part along the ray
    // at `back` ahead on the line through the centre and at twice that,
    // taken back to the centre linearly (taken as they are, the slope of n
    // grad n times that distance would stay in T, 1e-13 of n on a steep
    // profile; and what the field gives across the ray there is rounding).
    bool limit_along(const MarchField &field, const Vec3 &T, Sample *at, BadSample *bad) const
    {
        const Vec3 u = unit(T);
        Sample near, far;
        if (!field.sample(centre_ + back_ * u, &near, bad) || !field.sample(centre_ + (2 * back_) * u, &far, bad))
            return false;
        at->n = 2 * near.n - far.n;
        at->D = (2 * dot(near.D, u) - dot(far.D, u)) * u;
        return true;
    }

    // Whether the chord from a to b comes closer to a kinked centre than
    // its own length, off the line through it (a ray on that line but for
    // rounding is split there, where the field is smooth on each side):
    // the field is not smooth on the scale of such a step.
    bool near_chord(const Vec3 &a, const Vec3 &b) const
    {
        if (!kinked_)
            return false;
        const Vec3 d = b - a, q = centre_ - a;
        const double dd = dot(d, d), along = dot(q, d) / dd;
        const Vec3 line_off = q - along * d;
        if (dot(line_off, line_off) <= near_ * near_)
            return false;
        const Vec3 off = q - std::min(1.0, std::max(0.0, along)) * d;
        return dd > dot(off, off);
    }

    // Whether x is within 1e-6 of `size` from a kinked centre.
    bool beside(const Vec3 &x, double size) const
    {
        const Vec3 q = x - centre_;
        return kinked_ && dot(q, q) < 1e-12 * size * size;
    }

private:
    Vec3 centre_;
    bool kinked_;
    double near_, back_, settled_;
};

} // namespace grin::tracing

#endif
