// turns.h -- the circle's functions with the same bits on every target.
//
// The C libraries' sin, cos and acos are not correctly rounded, and glibc
// and mingw-w64 differ in the last bit (for 0.2% of the twiddle factors of
// FFTs up to 4096 points).  The image numerics take their phases from
// here instead: reductions that are exact, then series evaluated with +,
// -, *, / and sqrt only, which IEEE 754 rounds the same everywhere.
#ifndef GRINPROBE_TURNS_H
#define GRINPROBE_TURNS_H

#include <complex>

namespace grin {

// exp(2 pi i t): the phasor of t whole turns, within 4e-16.  Exact at
// every multiple of a quarter turn ((0, 1) at t = 0.25); 1 for t beyond
// 2^52, where a double is a whole number of turns.
std::complex<double> turn_phasor(double t);

// arccos s in radians, [0, pi], for s in [-1, 1], within two units in
// the last place; NaN outside.
double arc_cos(double s);

} // namespace grin

#endif
