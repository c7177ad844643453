// encircled_energy.h -- the fraction of the PSF's energy within a circle
// about the reference point, as the radius grows.
//
// Each sample of the PSF stands for a square of side d (the spacing)
// about it; a circle takes the share of each square that lies inside it
// (circle_share.h), so the fraction is continuous in the radius and right
// for circles smaller than a sample too.  It is the fraction of all the
// light the pupil passes (Psf::energy): it rises towards 1, short of it at
// the window's edge by the light diffracted beyond the window.
#ifndef GRINPROBE_ENCIRCLED_ENERGY_H
#define GRINPROBE_ENCIRCLED_ENERGY_H

#include <vector>

#include "psf.h"

namespace grin {

struct EncircledRow {
    double radius_um;
    double fraction;
};

class EncircledEnergy {
public:
    explicit EncircledEnergy(const Psf &psf); // kept by reference

    double fraction(double radius_um) const;
    // The smallest radius holding `fraction` of the energy, to 1e-6 of a
    // sample spacing.
    double radius_holding(double fraction) const;
    // The largest radius that fits inside the PSF window.
    double window_radius() const { return window_; }

private:
    const Psf &psf_;
    double window_;
};

// The fraction at count + 1 radii from 0 to r_max, evenly.
std::vector<EncircledRow> encircled_energy(const EncircledEnergy &energy, double r_max, int count);

} // namespace grin

#endif
