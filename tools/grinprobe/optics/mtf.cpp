// mtf.cpp -- one FFT of the PSF, read along the two axes.
#include "mtf.h"

#include <cmath>
#include <complex>
#include <stdexcept>

#include "angle.h"
#include "turns.h"

namespace grin {

namespace {

double modulus(const std::complex<double> &z) { return std::sqrt(z.real() * z.real() + z.imag() * z.imag()); }

} // namespace

double mtf_cutoff(double na, double wavelength_um) { return 2 * na / (wavelength_um * 1e-3); }

double diffraction_limited_mtf(double s)
{
    if (!(s < 1))
        return 0;
    if (s <= 0)
        return 1;
    return (2 / pi) * (arc_cos(s) - s * std::sqrt(1 - s * s));
}

std::vector<MtfRow> mtf_of(const Psf &psf, const PupilFunction &pupil, SquareFourier &fourier)
{
    const std::size_t n = std::size_t(psf.size);
    const int m = pupil.samples;
    if (fourier.size() != psf.size || 2 * m > psf.size)
        throw std::invalid_argument("mtf_of: the transform does not fit the PSF");
    // Where the PSF sits in its array shifts only the transform's phase.
    std::vector<std::complex<double>> otf(psf.intensity.begin(), psf.intensity.end());
    fourier.transform(otf);
    const double zero = otf[0].real();
    // One cycle across the PSF's whole width P d = lambda M / (2 NA) is
    // the first frequency: a step of cutoff / M.
    const double cutoff = mtf_cutoff(pupil.na, pupil.wavelength_um);
    std::vector<MtfRow> rows;
    for (int k = 0; k <= m; ++k) {
        const std::size_t kk = std::size_t(k);
        rows.push_back({cutoff * k / m, modulus(otf[kk * n]) / zero, modulus(otf[kk]) / zero,
                        diffraction_limited_mtf(double(k) / m)});
    }
    return rows;
}

} // namespace grin
