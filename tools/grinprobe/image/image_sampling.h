// image_sampling.h -- whether the rays sample the wavefront finely enough
// for an image, and the FFT grids that hold it.
//
// exp(2 pi i W) is sampled by the rays only while W changes by less than
// half a wave between neighbouring rays; beyond that its phase is
// ambiguous (aliased) and no resampling can recover it.
//
// The FFT's pupil of M samples across spans an image window of
// M lambda / (2 NA).  A wavefront of slope g waves per pupil radius sends
// light out to g lambda / NA from the reference point: M >= 8 g keeps that
// within half the window's half-width, clear of the wrapped copies of the
// PSF, and is the least M that is taken.  The sampled pupil integrates the
// phase as the continuous one does to about 1e-3 in the Strehl ratio when
// a cell spans at most 1/24 of a wave per radius: M = max(64, 24 g), up to
// 256.  Two transforms of the padded pupil then give:
// - the PSF at its Nyquist rate, P >= 2 M (samples lambda / (4 NA)
//   apart): its peak, found between samples, and the MTF, which it holds
//   exactly (the pupil's autocorrelation spans 2M - 1 samples);
// - the PSF for reading and drawing, P >= max(512, 4 M): at M = 64 about
//   ten samples inside the first dark ring.
#ifndef GRINPROBE_IMAGE_SAMPLING_H
#define GRINPROBE_IMAGE_SAMPLING_H

#include <string>
#include <vector>

#include "image_pupil.h"

namespace grin {

inline constexpr int min_fft_pupil = 64;
inline constexpr int max_fft_pupil = 256;
// The steepest wavefront the largest FFT takes at 8 samples per wave of
// slope, in waves per pupil radius.
inline constexpr double max_fft_slope = max_fft_pupil / 8.0;

// How steep a wavefront is (waves: one value per ray).
struct Steepness {
    // The largest change between rays in neighbouring cells (across or
    // up) that both reached the image, in waves.
    double step = 0;
    // The largest |dW/dx| or |dW/dy| over the pupil, rim included, in
    // waves per pupil radius: the Noll fit's, plus the largest step of
    // what the fit leaves over the 2/grid between rays.  A step over its
    // spacing when the rays do not fix the fit.
    double slope = 0;
};
Steepness steepness(const ImagePupil &pupil, const std::vector<double> &waves);

// What stands in the image's way, in the order it is checked.
enum class SamplingLimit {
    none,
    fit,  // too few rays reached the image to fix the Zernike terms: a finer grid
    fft,  // too steep for the largest FFT: a smaller aperture
    rays  // too steep for the rays' spacing: a finer grid
};

struct ImageSampling {
    SamplingLimit limit = SamplingLimit::none;
    double step = 0;       // of the wavefront at the reference, between neighbouring rays
    double slope = 0;      // the largest slope to be imaged, waves per pupil radius
    int fit_grid = 0;      // the smallest grid whose rays fix the Zernike fit
    int smallest_grid = 0; // a grid whose rays would sample the phase: the least n with
                           // slope 2/n under half a wave; 0 when none up to focus's largest
    int fft_pupil = 0;     // M
    int nyquist_size = 0;  // P of the peaks and the MTF
    int psf_size = 0;      // P of the PSF read and drawn
    std::string why_not;   // empty when the image can be made
};

// From the steepness of the wavefront at the reference and the largest
// slope of any wavefront to be imaged (through focus too); fringe: the
// Fringe fit is wanted as well.
ImageSampling plan_sampling(const ImagePupil &pupil, const Steepness &at_reference, double largest_slope,
                            bool fringe);

} // namespace grin

#endif
