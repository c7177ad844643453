// dispersion.h -- a GRIN material's profile at each wavelength: the block
// the plug-in is called with, from one Abbe number per term.
//
// Vi is defined on the d, F and C lines as for glass:
//   V0 = (n0,d - 1) / (n0,F - n0,C),   Vi = ai,d / (ai,F - ai,C), i >= 1,
// and each term follows the usual curve through them, linear in 1/lambda^2:
//   Ni(lambda) = Ni,d + (Ni,d - d_i0) / Vi * (lambda^-2 - lambda_d^-2)
//                                          / (lambda_F^-2 - lambda_C^-2),
// d_i0 = 1 for n0 and 0 for a1..a4.  An infinite V leaves its term as it
// is; k places the profile's centre and does not disperse.
#ifndef GRINPROBE_DISPERSION_H
#define GRINPROBE_DISPERSION_H

#include <array>
#include <cmath>
#include <limits>

#include "profile.h"

namespace grin {

// The Fraunhofer lines the Abbe numbers are defined on, in micrometres.
inline constexpr double d_line_um = 0.5876;
inline constexpr double f_line_um = 0.4861;
inline constexpr double c_line_um = 0.6563;

// V0 (of n0), V1 .. V4 (of a1 .. a4); infinity: that term does not disperse.
struct AbbeNumbers {
    std::array<double, 5> v{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::infinity()};
};

// The block at `wavelength_um` of the material whose d-line block is `d_line`.
Profile profile_at_wavelength(const Profile &d_line, const AbbeNumbers &abbe, double wavelength_um);

// The wavelengths a run is believed to mean micrometres in; outside, it
// is probably nanometres (500) or millimetres.
inline constexpr double likely_shortest_um = 0.2;
inline constexpr double likely_longest_um = 20;

} // namespace grin

#endif
