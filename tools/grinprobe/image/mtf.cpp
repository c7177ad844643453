// mtf.cpp -- the OTF read along the two axes.
#include "mtf.h"

#include <cmath>
#include <complex>

#include "angle.h"
#include "turns.h"

namespace grin {

namespace {

double modulus(const std::complex<double> &z) { return std::sqrt(z.real() * z.real() + z.imag() * z.imag()); }

} // namespace

// The factor 1e-3 turns micrometres into millimetres: NA 0.25 at 0.5 um gives 1000 cycles per mm.
double mtf_cutoff(double na, double wavelength_um) { return 2 * na / (wavelength_um * 1e-3); }

double diffraction_limited_mtf(double s)
{
    // Negated so that NaN gives 0 as well; with the next test it keeps arc_cos and sqrt inside
    // their domains.
    if (!(s < 1))
        return 0;
    if (s <= 0)
        return 1;
    return (2 / pi) * (arc_cos(s) - s * std::sqrt(1 - s * s));
}

std::vector<MtfRow> mtf_of(const Otf &otf, const Otf &perfect)
{
    const std::size_t n = std::size_t(otf.size);
    const int m = otf.pupil_samples;
    const double cutoff = otf.cutoff;
    std::vector<MtfRow> rows;
    for (int k = 0; k <= m; ++k) {
        const std::size_t kk = std::size_t(k);
        // Index k * n walks up the first column (y, tangential), k along the first row (x,
        // sagittal). otf_of's size of at least 2 m keeps k = m inside.
        rows.push_back({cutoff * k / m, modulus(otf.values[kk * n]), modulus(otf.values[kk]),
                        modulus(perfect.values[kk * n])});
    }
    return rows;
}

} // namespace grin
