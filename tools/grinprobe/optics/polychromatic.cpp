// polychromatic.cpp -- the weighted sum of unit-energy PSFs, made in
// frequency (polychromatic.h).
#include "polychromatic.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "fourier.h"
#include "turns.h"

namespace grin {

namespace {

using Complex = std::complex<double>;

// exp(-2 pi i k c / n), c = n/2 the origin's index: what the + transform
// of samples counted from the corner gains against those counted from the
// origin ((-1)^k for an even n).
Complex origin_phase(int k, int n) { return turn_phasor(-double((k * (n / 2)) % n) / n); }

double modulus(const Complex &z) { return std::sqrt(z.real() * z.real() + z.imag() * z.imag()); }

// The transform of one PSF about its centre sample (n/2, n/2), over its energy.
std::vector<Complex> otf_of(const Psf &psf)
{
    const int n = psf.size;
    std::vector<Complex> a(psf.intensity.begin(), psf.intensity.end());
    SquareFourier fourier(n);
    fourier.transform(a);
    for (int l = 0; l < n; ++l)
        for (int k = 0; k < n; ++k)
            a[std::size_t(l) * n + k] *= origin_phase(k, n) * origin_phase(l, n) / psf.energy;
    return a;
}

// OTF at fractional index (u, v) of an n x n transform (negative indices
// wrapped), bilinearly; zero outside the grid's frequencies.
Complex otf_at(const std::vector<Complex> &otf, int n, double u, double v)
{
    const double half = n / 2;
    if (!(std::fabs(u) < half - 1 && std::fabs(v) < half - 1))
        return 0;
    const int k = static_cast<int>(std::floor(u)), l = static_cast<int>(std::floor(v));
    const double fu = u - k, fv = v - l;
    const auto at = [&](int i, int j) { return otf[std::size_t((j + n) % n) * n + std::size_t((i + n) % n)]; };
    return (1 - fv) * ((1 - fu) * at(k, l) + fu * at(k + 1, l)) + fv * ((1 - fu) * at(k, l + 1) + fu * at(k + 1, l + 1));
}

// The frequency index of the k-th entry of an n-point transform.
int signed_index(int k, int n) { return k < n / 2 ? k : k - n; }

} // namespace

PolychromaticImage polychromatic_image(const std::vector<MonochromaticImage> &images, std::size_t primary,
                                       int encircled_points)
{
    const Psf &grid = *images[primary].psf;
    const int n = grid.size;
    const double d = grid.spacing_um;
    double weights = 0, perfect_peak = 0, highest_cutoff = 0;
    std::vector<Complex> sum(std::size_t(n) * n, 0.0);
    for (const MonochromaticImage &m : images) {
        weights += m.weight;
        perfect_peak += m.weight / (m.psf->energy * m.psf->spacing_um * m.psf->spacing_um);
        highest_cutoff = std::max(highest_cutoff, m.cutoff);
        if (m.weight == 0)
            continue;
        const std::vector<Complex> otf = otf_of(*m.psf);
        // A frequency of the common grid, as an index of this one's.
        const double scale = (m.psf->size * m.psf->spacing_um) / (n * d);
        for (int l = 0; l < n; ++l)
            for (int k = 0; k < n; ++k)
                sum[std::size_t(l) * n + k] +=
                    m.weight * otf_at(otf, m.psf->size, signed_index(k, n) * scale, signed_index(l, n) * scale);
    }
    PolychromaticImage p;
    // The MTF before the inverse transform takes the sum apart.
    const double step = 1000 / (n * d); // cycles per mm between frequencies
    const double dc = modulus(sum[0]);
    for (int k = 0; k < n / 2 && k * step <= highest_cutoff * (1 + 1e-12); ++k) {
        double limit = 0;
        for (const MonochromaticImage &m : images)
            limit += m.weight * diffraction_limited_mtf(k * step / m.cutoff);
        p.mtf.push_back({k * step, modulus(sum[std::size_t(k) * n]) / dc, modulus(sum[std::size_t(k)]) / dc,
                         limit / weights});
    }
    // Back to the image: a_j = (1/n^2) sum_k OTF(k) conj(phase(k)) exp(-2 pi i j k / n),
    // the real part of the + transform of its conjugate.
    for (int l = 0; l < n; ++l)
        for (int k = 0; k < n; ++k) {
            Complex &c = sum[std::size_t(l) * n + k];
            c = std::conj(c) * origin_phase(k, n) * origin_phase(l, n) / (weights * n * double(n));
        }
    SquareFourier fourier(n);
    fourier.transform(sum);
    p.psf = {n, d, std::vector<double>(sum.size()), 1.0};
    for (std::size_t i = 0; i < sum.size(); ++i)
        p.psf.intensity[i] = sum[i].real();
    const double highest = *std::max_element(p.psf.intensity.begin(), p.psf.intensity.end());
    p.strehl = highest / (d * d) / (perfect_peak / weights);
    const EncircledEnergy energy(p.psf);
    p.radius_50_um = energy.radius_holding(0.5);
    p.radius_80_um = energy.radius_holding(0.8);
    const double reach = std::isfinite(p.radius_80_um) ? 3 * p.radius_80_um : energy.window_radius();
    p.encircled = encircled_energy(energy, std::min(energy.window_radius(), reach), std::max(1, encircled_points));
    return p;
}

} // namespace grin
