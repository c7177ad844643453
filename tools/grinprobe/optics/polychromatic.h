// polychromatic.h -- the image of a point in several wavelengths at once:
// the weighted sum of the monochromatic PSFs, each of unit energy, on one
// spatial grid, and its Strehl ratio, MTF and encircled energy.
//
// Each wavelength's PSF has its own sampling (its spacing scales with its
// wavelength).  The sum is made in frequency, where it is exact and the
// transforms are smooth: OTF_i(nu) = sum_x PSF_i(x) exp(+2 pi i x nu) /
// E_i on the PSF's own grid (E_i its energy, Psf::energy), interpolated
// bilinearly (real and imaginary parts) to the frequencies of the primary
// wavelength's grid; OTF = sum w_i OTF_i / sum w_i, zero beyond each
// wavelength's own grid.  Then
//   PSF       the inverse transform of OTF on the primary's grid: each
//             sample the share of the light in its cell;
//   Strehl    the largest sample's density over that of the weighted sum of
//             perfect PSFs, whose peak density is sum w_i / (E_i d_i^2) /
//             sum w_i (d_i the i-th spacing; a perfect PSF peaks at 1);
//   MTF       |OTF| / |OTF(0)| along nu_y (tangential) and nu_x (sagittal)
//             at the primary grid's frequencies up to the largest cutoff,
//             beside the weighted sum of the diffraction limits.
#ifndef GRINPROBE_POLYCHROMATIC_H
#define GRINPROBE_POLYCHROMATIC_H

#include <vector>

#include "encircled_energy.h"
#include "mtf.h"
#include "psf.h"

namespace grin {

struct MonochromaticImage {
    double weight;
    double cutoff; // cycles per mm, 2 NA / lambda
    const Psf *psf;
};

struct PolychromaticImage {
    Psf psf; // on the primary's grid; samples are shares of the light
    double strehl = 0;
    std::vector<MtfRow> mtf;
    std::vector<EncircledRow> encircled;
    double radius_50_um = 0, radius_80_um = 0;
};

// From the images in order of the wavelengths, `primary` giving the grid.
// The weights are not negative and not all 0.
PolychromaticImage polychromatic_image(const std::vector<MonochromaticImage> &images, std::size_t primary,
                                       int encircled_points);

} // namespace grin

#endif
