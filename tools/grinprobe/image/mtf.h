// mtf.h -- the modulation transfer function: how much of a sinusoid's
// contrast the image keeps, against its frequency in the image plane.
//
// The optical transfer function is the Fourier transform of the PSF (the
// pupil's autocorrelation, otf.h), normalised to 1 at zero frequency; the
// MTF is its modulus.  Tangential: a pattern varying along y, the meridional
// direction (the field is tilted about x); sagittal: varying along x.  On
// the PSF's grid the frequencies are k 2 NA / (lambda M), k = 0..M: the
// last is the cutoff 2 NA / lambda, beyond which a pupil of M samples
// passes nothing.  A perfect circular pupil gives
//   (2/pi) (phi - cos phi sin phi),  cos phi = frequency / cutoff.
#ifndef GRINPROBE_MTF_H
#define GRINPROBE_MTF_H

#include <vector>

#include "otf.h"

namespace grin {

struct MtfRow {
    double frequency; // cycles per millimetre, in image space
    double tangential, sagittal;
    double diffraction_limit; // of a perfect pupil of the same NA and amplitude
};

// The cutoff 2 NA / lambda in cycles per millimetre.
double mtf_cutoff(double na, double wavelength_um);

// (2/pi) (phi - cos phi sin phi) at frequency / cutoff = s in [0, 1]; 0
// beyond.
double diffraction_limited_mtf(double s);

// The MTF at the M + 1 frequencies from 0 to the cutoff, beside that of
// the perfect pupil of the same aperture and amplitude (the closed form
// above for a uniform pupil; the Debye pupil's amplitude, sine_pupil.h,
// lifts it a little at high NA).
std::vector<MtfRow> mtf_of(const Otf &otf, const Otf &perfect);

} // namespace grin

#endif
