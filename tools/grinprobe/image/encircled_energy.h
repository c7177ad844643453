// encircled_energy.h -- the fraction of the light within a circle about
// the reference point, as the radius grows, from the OTF.
//
// The PSF of a pupil of M samples is periodic with the window W = 1 /
// step = lambda M / (2 NA) and its Fourier coefficients are the OTF
// (otf.h), O(0) = 1 being all the light.  The light within the circle of
// radius r is then exactly
//   EE(r) = sum_k Re O(k) c(|k|),   c(s) = rho J1(2 pi rho s) / s,  c(0) = pi rho^2,
// rho = r / W: the transform of the disc at each frequency (|k| in
// steps).  No pixels are summed, so EE is smooth in r, and a perfect
// pupil gives 1 - J0^2 - J1^2 at v = 2 pi NA r / lambda, but for the
// light of the neighbouring windows (2e-4 at 5 lambda / NA, M = 64).
#ifndef GRINPROBE_ENCIRCLED_ENERGY_H
#define GRINPROBE_ENCIRCLED_ENERGY_H

#include <vector>

#include "otf.h"

namespace grin {

struct EncircledRow {
    double radius_um;
    double fraction;
};

class EncircledEnergy {
public:
    explicit EncircledEnergy(const Otf &otf);

    double fraction(double radius_um) const;
    // The smallest radius holding `fraction` of the light, to 1e-7 of the
    // window.
    double radius_holding(double fraction) const;
    // The largest circle within one window: W / 2.
    double window_radius() const { return window_ / 2; }

private:
    // The OTF's real part summed over the frequencies of each |k|.
    struct Ring {
        double s;    // |k|, in steps
        double real; // sum of Re O(k) at that |k|
    };
    std::vector<Ring> rings_; // |k| ascending, the first |k| = 0
    double window_;
};

// The fraction at count + 1 radii from 0 to r_max, evenly.
std::vector<EncircledRow> encircled_energy(const EncircledEnergy &energy, double r_max, int count);

} // namespace grin

#endif
