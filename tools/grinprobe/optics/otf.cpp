// otf.cpp -- two autocorrelations by the transform (of the pupil and of
// its shares), and the disc's overlap in closed form.
#include "otf.h"

#include <cmath>
#include <stdexcept>

#include "angle.h"
#include "mtf.h"

namespace grin {

namespace {

using Complex = std::complex<double>;

// sum_i a_(i+k) conj(a_i) (or its mirror k -> -k, which the MTF's modulus
// and the encircled energy's real part do not tell apart) at every k, as
// the transform of |transform of a|^2 over P^2.
std::vector<Complex> autocorrelation(const std::vector<Complex> &values, int m, SquareFourier &fourier)
{
    const std::size_t n = std::size_t(fourier.size());
    std::vector<Complex> a(n * n, 0.0);
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i)
            a[std::size_t(j) * n + std::size_t(i)] = values[std::size_t(j * m + i)];
    fourier.transform(a, m);
    const double scale = 1 / (double(n) * double(n));
    for (Complex &z : a)
        z = (z.real() * z.real() + z.imag() * z.imag()) * scale;
    fourier.transform(a);
    return a;
}

} // namespace

Otf otf_of(const PupilFunction &pupil, SquareFourier &fourier)
{
    const int m = pupil.samples, n = fourier.size();
    if (n < 2 * m)
        throw std::invalid_argument("otf_of: the transform is smaller than twice the pupil");
    Otf otf;
    otf.size = n;
    otf.pupil_samples = m;
    otf.step = 2 * pupil.na / (pupil.wavelength_um * m);
    otf.cutoff = mtf_cutoff(pupil.na, pupil.wavelength_um);
    otf.values = autocorrelation(pupil.values, m, fourier);
    const std::vector<Complex> shares =
        autocorrelation(std::vector<Complex>(pupil.area.begin(), pupil.area.end()), m, fourier);
    const double disc = pi * m * m / 4; // the disc's area in cells
    for (int l = 0; l < n; ++l)
        for (int k = 0; k < n; ++k) {
            const double u = k < n / 2 ? k : k - n, v = l < n / 2 ? l : l - n;
            const std::size_t at = std::size_t(l) * std::size_t(n) + std::size_t(k);
            const double overlap = disc * diffraction_limited_mtf(std::sqrt(u * u + v * v) / m);
            const double sampled = shares[at].real();
            // Beyond the cells that overlap at all, only the transform's
            // rounding is left.
            otf.values[at] = sampled > 1e-12 * disc ? otf.values[at] * (overlap / sampled) : 0.0;
        }
    const double zero = otf.values[0].real();
    for (Complex &z : otf.values)
        z /= zero;
    return otf;
}

} // namespace grin
