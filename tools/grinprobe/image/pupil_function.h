// pupil_function.h -- the pupil function A exp(2 pi i W) on the FFT's grid,
// resampled from the rays.
//
// The FFT's pupil is an M x M grid of cells over [-1, 1]^2 of the exit
// rays' direction sines over NA' (sine_pupil.h), each sampled at its
// centre, its amplitude a(u) of the Debye integral times the share of
// the cell inside the unit disc: the disc's edge then falls between samples as the continuous
// pupil's does, and the sampled pupil's area, Strehl ratio and MTF follow
// the continuous disc's far more closely than a disc of whole cells.  The
// wavefront at a sample is the Noll fit of the rays (zernike.h) plus what
// the fit leaves at the rays, interpolated bilinearly between the four
// rays around the sample (those of them that reached the image, their
// weights renormalised; none: the fit alone).  The fit carries the smooth
// part exactly at any M; the interpolation only the small rest.  A sample
// is lit when the nearest traced ray reached the image, dark when it did
// not: a vignetted ray darkens its part of the pupil (a sample at the rim
// with no ray in the cells about it is lit, by the fit alone).
#ifndef GRINPROBE_PUPIL_FUNCTION_H
#define GRINPROBE_PUPIL_FUNCTION_H

#include <complex>
#include <vector>

#include "image_pupil.h"
#include "zernike.h"

namespace grin {

struct PupilFunction {
    int samples = 0; // M across the diameter
    // values[j M + i] = A exp(2 pi i W) at (x_i, y_j), x_i = -1 + (2i+1)/M,
    // A the share of the cell inside the disc times a(u); 0 where dark.
    std::vector<std::complex<double>> values;
    double amplitude_sum = 0; // of A over the samples
    // area[j M + i]: the share of the cell inside the disc, lit or not, and
    // amplitude[j M + i] a(u) there (the perfect pupil the OTF's edge is
    // mended against, otf.h); a(u) at the rim.
    std::vector<double> area, amplitude;
    double rim_amplitude = 1;
    double na = 0, wavelength_um = 0; // NA' of the pupil's rim
};

class PupilResampler {
public:
    // The rays of `pupil` on an FFT pupil of `samples` across.  The rays
    // must be the cell centres of pupil.grid (std::invalid_argument if
    // not).
    PupilResampler(const ImagePupil &pupil, int samples);

    int samples() const { return samples_; }
    // Whether the rays that reached the image fix the 37 Noll terms.
    bool determined() const { return fitter_.determined(); }

    // The Noll fit of a wavefront given at every ray (NaN where it did not
    // reach the image; those are left out).
    ZernikeFit fit(const std::vector<double> &waves) const;

    // The pupil function of that wavefront.
    PupilFunction resample(const std::vector<double> &waves) const;

private:
    // An FFT sample in the disc: where it is, whether lit, and the rays
    // (indices into the lit rays; -1: none) its rest is interpolated from.
    struct Sample {
        std::size_t index; // into PupilFunction::values
        double x, y;      // where it comes from in the entrance pupil (sine_pupil.h)
        double area;      // the share of the cell inside the disc
        double amplitude; // a(u) of the Debye integral, 1 in the uniform pupil
        bool lit;
        int corner[4];
        double weight[4];
    };
    static void interpolate_from(const std::vector<int> &lit_at, int n, Sample &s);

    int samples_;
    double na_, wavelength_um_, rim_amplitude_;
    std::vector<std::size_t> lit_rays_; // the rays that reached the image
    ZernikeFitter fitter_;              // over the lit rays
    std::vector<Sample> grid_;
    std::vector<double> basis_; // the 37 terms at each sample of grid_
};

} // namespace grin

#endif
