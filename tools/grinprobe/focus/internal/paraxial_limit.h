// paraxial_limit.h -- the limit as h -> 0 of a figure traced at a few small
// heights (or angles) h_j = h_0 2^j, j = 0..6.
//
// A ray passing at distance h from the centre of a spherical profile meets
// n(r) = n0 + a1 r + a2 r^2 + a3 r^3 + a4 r^4, and r^3 is not smooth there:
// integrated along the ray it leaves an h^2 ln h in the focal length (a ray
// bent by 3 a3 h times the integral of sqrt(h^2 + z^2) dz, which holds
// h^2 ln(1/h)).  So the figure is
//
//     q(h) = q0 + h^2 (c1 + c2 ln h) + h^4 (c3 + c4 ln h) + O(h^6 ln h),
//
// c2 = c4 = 0 where the profile is smooth.  Least squares in that basis over
// the six larger heights gives q0; over the six smaller, a second estimate.
// Their difference, the spread, measures what the basis leaves out and the
// tracer's noise: a term in ln h itself (a linear term a1 r, which bends a
// ray the more the nearer it passes the centre, so that there is no limit)
// shows as a spread of its coefficient times ln 2.
#ifndef GRINPROBE_PARAXIAL_LIMIT_H
#define GRINPROBE_PARAXIAL_LIMIT_H

namespace grin {

inline constexpr int limit_heights = 7;

struct Limit {
    double value;  // q0 from h_1 .. h_6
    double spread; // value less q0 from h_0 .. h_5
};

// h[j] = h[0] 2^j, all q[j] finite.
Limit limit_at_zero(const double h[limit_heights], const double q[limit_heights]);

} // namespace grin

#endif
