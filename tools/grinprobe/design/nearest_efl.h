// nearest_efl.h -- where the EFL is met only outside the limits: the design
// within them whose EFL comes nearest.
//
// From a design inside the limits (the one met with n0 moved until the
// index fits the range, where n0 is varied; the start, where it lies
// inside) towards the design that meets the EFL, the straight way over the
// varied names leaves the limits once; bisection finds where, to the
// last bits.  Of these boundary designs the one whose EFL is nearest F
// wins.  Along n0 alone the power is monotone (a glass ball:
// 1/efl = 2 (n - 1) / (n R)), so for a homogeneous ball this is the exact
// answer: n0 at the end of the range.
#ifndef GRINPROBE_NEAREST_EFL_H
#define GRINPROBE_NEAREST_EFL_H

#include "design.h"
#include "design_merit.h"

namespace grin {

struct NearestEfl {
    bool found = false;   // false: no design inside the limits to start from
    Design design;
    double power_error = 0; // F / efl - 1 there
};

NearestEfl nearest_efl_within_limits(const DesignTask &task, DesignMerit &merit, const Design &met);

} // namespace grin

#endif
