// otf.cpp -- two autocorrelations by the transform (of the pupil and of
// its shares), and the disc's overlap in closed form.
#include "otf.h"

#include <algorithm>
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

Otf empty_otf(const PupilFunction &pupil, int n)
{
    Otf otf;
    otf.size = n;
    otf.pupil_samples = pupil.samples;
    otf.step = 2 * pupil.na / (pupil.wavelength_um * pupil.samples);
    otf.cutoff = mtf_cutoff(pupil.na, pupil.wavelength_um);
    return otf;
}

void normalise(Otf &otf)
{
    const double zero = otf.values[0].real();
    for (Complex &z : otf.values)
        z /= zero;
}

} // namespace

OtfPair otf_of(const PupilFunction &pupil, SquareFourier &fourier)
{
    const int m = pupil.samples, n = fourier.size();
    if (n < 2 * m)
        throw std::invalid_argument("otf_of: the transform is smaller than twice the pupil");
    const auto real = [](const std::vector<double> &v) { return std::vector<Complex>(v.begin(), v.end()); };
    std::vector<double> weights(pupil.area.size());
    for (std::size_t k = 0; k < weights.size(); ++k)
        weights[k] = pupil.area[k] * pupil.amplitude[k];
    OtfPair pair{empty_otf(pupil, n), empty_otf(pupil, n)};
    pair.otf.values = autocorrelation(pupil.values, m, fourier);
    pair.perfect.values = autocorrelation(real(weights), m, fourier);
    const std::vector<Complex> shares = autocorrelation(real(pupil.area), m, fourier);
    const double disc = pi * m * m / 4, rim2 = pupil.rim_amplitude * pupil.rim_amplitude;
    for (int l = 0; l < n; ++l)
        for (int k = 0; k < n; ++k) {
            const double u = k < n / 2 ? k : k - n, v = l < n / 2 ? l : l - n;
            const std::size_t at = std::size_t(l) * std::size_t(n) + std::size_t(k);
            const double overlap = disc * diffraction_limited_mtf(std::sqrt(u * u + v * v) / m);
            const double sampled = pair.perfect.values[at].real();
            const double mended = std::max(0.0, sampled + rim2 * (overlap - shares[at].real()));
            // Beyond the cells that overlap at all, only the transform's
            // rounding is left.
            const bool overlaps = shares[at].real() > 1e-12 * disc;
            pair.otf.values[at] = overlaps ? pair.otf.values[at] * (mended / sampled) : 0.0;
            pair.perfect.values[at] = overlaps ? mended : 0.0;
        }
    normalise(pair.otf);
    normalise(pair.perfect);
    return pair;
}

} // namespace grin
