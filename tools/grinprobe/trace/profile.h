// profile.h -- the profile a host passes with every evaluation: the
// constant term n0 and the coefficient block a1, a2, a3, a4, k.
#ifndef GRINPROBE_PROFILE_H
#define GRINPROBE_PROFILE_H

#include <array>

namespace grin {

struct Profile {
    double n0;
    std::array<double, 5> coef; // a1, a2, a3, a4, k; the centre is (0, 0, 1/k)
};

// The sample profile every command uses unless told otherwise: a ball of
// radius 2 about (0, 0, 2) has n = 1.6 at its centre and 1.5 at its surface.
inline constexpr Profile sample_profile = {1.6, {0, -0.025, 0, 0, 0.5}};

} // namespace grin

#endif
