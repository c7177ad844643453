// psf.h -- the point spread function: the image of a point through the
// pupil, its peak (the Strehl ratio) and its sampling in the image plane.
//
// In the focal region the field at the reference point plus d (in the
// image plane) is, with the pupil uniform in the directions' sines (the
// sine condition),
//   E(d) = sum_samples A exp(2 pi i W) exp(+2 pi i (NA / lambda) (x d_x + y d_y)) / sum A,
// x, y the pupil position over its radius: a ray from the pupil's +y side
// arrives travelling towards -y, so the + sign puts a wavefront that
// leads at +y (tilted to send its light to -y) below the axis.  The PSF is
// |E|^2: a perfect pupil peaks at 1, and the peak of any other is its
// Strehl ratio.  On the FFT of P points the M pupil samples across give
// image samples d = lambda M / (2 NA P) apart; P >= 4M puts about five
// samples inside the Airy disc's first dark ring (0.61 lambda / NA).
#ifndef GRINPROBE_PSF_H
#define GRINPROBE_PSF_H

#include <complex>
#include <vector>

#include "fourier.h"
#include "pupil_function.h"

namespace grin {

struct Psf {
    int size = 0;          // P: P x P samples
    double spacing_um = 0; // between samples in the image plane
    // intensity[j P + i] at ((i - P/2) spacing, (j - P/2) spacing) from the
    // reference point, x across, y up.
    std::vector<double> intensity;
};

// The PSF on the FFT's grid (fourier.size() is P; at least 2 M).
Psf psf_of(const PupilFunction &pupil, SquareFourier &fourier);

// The normalised field E at (x, y) micrometres from the reference point,
// by the sum itself (M^2 terms).
std::complex<double> field_at(const PupilFunction &pupil, double x_um, double y_um);

struct PsfPeak {
    double x_um, y_um; // where it is
    double strehl;     // its intensity
};

// The highest peak of |E|^2: from the brightest samples (the local
// maxima within half of the brightest, at most six) climbed to the peaks
// between samples by Newton's method on the field's exact derivatives.
PsfPeak psf_peak(const PupilFunction &pupil, const Psf &psf);

// The peak of |E|^2 climbed to from (x, y), in steps of at most `step`
// micrometres: a nearby peak, found without a transform.
PsfPeak climb_to_peak(const PupilFunction &pupil, double x_um, double y_um, double step_um);

} // namespace grin

#endif
