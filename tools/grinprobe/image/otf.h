// otf.h -- the optical transfer function: the pupil's autocorrelation on
// the frequencies k 2 NA / (lambda M), its edge mended.
//
// The sampled pupil's autocorrelation C(k) = sum_i v_(i+k) conj(v_i),
// v_i = A_i a_i exp(2 pi i W_i), weighs a pair of cells that the disc's
// edge cuts by the product of their shares A_i A_(i+k), which is not the
// area their parts inside the disc share (A_i itself at k = 0):
// normalised by C(0), the MTF rose above the diffraction limit at low
// frequencies, by 0.008.  The uniform disc sampled alike, C_A(k) =
// sum_i A_(i+k) A_i, makes the same error, and its exact autocorrelation
// is known, the overlap of two discs: D(k) = (pi M^2 / 4) T(|k| / M)
// cells, T the diffraction limit (mtf.h).  The error lies in pairs of
// cells at the rim, where the amplitude is a_rim, so the perfect pupil of
// the same amplitude, sampled C_P(k) = sum_i A_(i+k) a_(i+k) A_i a_i, is
//   P(k) = C_P(k) + a_rim^2 (D(k) - C_A(k)),
// and the pupil's own
//   O(k) = C(k) P(k) / C_P(k),
// each normalised to 1 at 0.  A uniform perfect pupil's OTF is the disc's
// exactly; since |C| <= C_P, an aberrated one's modulus never exceeds the
// perfect one's; its phase is kept.
// Dark (vignetted) samples keep the whole rim's mend, a small error
// where the rim itself is dark.
#ifndef GRINPROBE_OTF_H
#define GRINPROBE_OTF_H

#include <complex>
#include <vector>

#include "fourier.h"
#include "pupil_function.h"

namespace grin {

struct Otf {
    int size = 0;          // P: values[l P + k] at (k, l) steps, an index i >= P/2 meaning i - P
    int pupil_samples = 0; // M: the cutoff 2 NA / lambda is M steps
    double step = 0;       // between frequencies, in cycles per micrometre: 2 NA / (lambda M)
    double cutoff = 0;     // 2 NA / lambda in cycles per millimetre (mtf_cutoff)
    std::vector<std::complex<double>> values; // values[0] = 1
};

struct OtfPair {
    Otf otf;     // of the pupil
    Otf perfect; // of the perfect pupil of the same aperture and amplitude: the diffraction limit
};

// From the pupil on a transform of P >= 2 M (which holds the
// autocorrelation's 2 M - 1 samples across without wrapping).
OtfPair otf_of(const PupilFunction &pupil, SquareFourier &fourier);

} // namespace grin

#endif
