// polychromatic.h -- the image of a point in several wavelengths at once:
// the weighted sum of the monochromatic images, each of unit energy, and
// its Strehl ratio, MTF and encircled energy.
//
// Each wavelength's OTF (otf.h, its edge mended, O_i(0) = 1: unit energy)
// has its own frequency step (2 NA_i / (lambda_i M_i)).  The sum is made
// in frequency, where it is exact and the transforms are smooth: each
// O_i, and its perfect pupil's P_i, interpolated bilinearly (real and
// imaginary parts) to the frequencies of the primary wavelength's steps,
// zero beyond its own transform; O = sum w_i O_i / sum w_i, on a grid wide
// enough for the highest cutoff.  Then
//   MTF       |O| along nu_y (tangential) and nu_x (sagittal) at the
//             primary's steps up to the highest cutoff, beside |P|, the
//             weighted perfect pupils' (each with its own cutoff);
//   encircled energy  from O as encircled_energy.h takes it, the window
//             the primary's;
//   Strehl    the summed PSF's density at the centre over that of the
//             weighted perfect PSFs: sum w_i d_i / sum w_i p_i with
//             d_i = step_i^2 sum_k Re O_i(k), p_i alike from P_i (each on
//             its own grid, no interpolation).  On the axis the centre is
//             the peak.
#ifndef GRINPROBE_POLYCHROMATIC_H
#define GRINPROBE_POLYCHROMATIC_H

#include <vector>

#include "encircled_energy.h"
#include "mtf.h"
#include "otf.h"

namespace grin {

struct MonochromaticImage {
    double weight;
    const OtfPair *transfer; // about its centre (image.h's transfer)
};

struct PolychromaticImage {
    double strehl = 0;
    double cutoff = 0; // the highest wavelength's, cycles per mm
    std::vector<MtfRow> mtf;
    std::vector<EncircledRow> encircled;
    double radius_50_um = 0, radius_80_um = 0;
};

// From the images in order of the wavelengths, `primary` giving the
// frequency step.  The weights are not negative and not all 0.
PolychromaticImage polychromatic_image(const std::vector<MonochromaticImage> &images, std::size_t primary,
                                       int encircled_points);

} // namespace grin

#endif
