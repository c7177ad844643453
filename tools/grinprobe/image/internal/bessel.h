// bessel.h -- the Bessel function J1 with the same bits on every target.
//
// The encircled energy sums the transform of a disc, r J1(2 pi r s) / s,
// over the OTF.  Written here rather than taken from a library: the C++
// library's cyl_bessel_j and Eigen's bessel_j1 take their phase from the C
// library's sin and cos, whose last bits differ between glibc and
// mingw-w64; this takes it from turn_phasor (turns.h) and is otherwise +,
// -, *, / and sqrt.
#ifndef GRINPROBE_BESSEL_H
#define GRINPROBE_BESSEL_H

namespace grin {

// J1(x) for finite x, within 1e-11 absolute: its power series below
// |x| = 14, Hankel's asymptotic expansion above.
double bessel_j1(double x);

} // namespace grin

#endif
