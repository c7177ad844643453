// polychromatic.cpp -- the weighted sum of unit-energy OTFs
// (polychromatic.h).
#include "polychromatic.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace grin {

namespace {

using Complex = std::complex<double>;

double modulus(const Complex &z) { return std::sqrt(z.real() * z.real() + z.imag() * z.imag()); }

// The transform's value at whole steps (u, v), negative ones wrapped; zero
// outside its frequencies.
Complex value_at(const Otf &o, int u, int v)
{
    const int n = o.size;
    if (u <= -n / 2 || u >= n / 2 || v <= -n / 2 || v >= n / 2)
        return 0;
    return o.values[std::size_t((v + n) % n) * std::size_t(n) + std::size_t((u + n) % n)];
}

// At fractional steps (u, v), bilinearly.
Complex value_between(const Otf &o, double u, double v)
{
    const int k = static_cast<int>(std::floor(u)), l = static_cast<int>(std::floor(v));
    const double fu = u - k, fv = v - l;
    return (1 - fv) * ((1 - fu) * value_at(o, k, l) + fu * value_at(o, k + 1, l)) +
           fv * ((1 - fu) * value_at(o, k, l + 1) + fu * value_at(o, k + 1, l + 1));
}

// The PSF's density at the centre, per square micrometre: the OTF's sum
// times the step squared.
double centre_density(const Otf &o)
{
    double sum = 0;
    for (const Complex &c : o.values)
        sum += c.real();
    return sum * o.step * o.step;
}

// The weighted sum of one side of each pair (the OTFs or the perfect
// ones) on n x n of `step` (cycles per micrometre), the highest cutoff's
// M steps.
Otf summed(const std::vector<MonochromaticImage> &images, bool perfect, int n, double step, int m, double weights)
{
    Otf sum;
    sum.size = n;
    sum.pupil_samples = m;
    sum.step = step;
    sum.cutoff = 1000 * step * m;
    sum.values.assign(std::size_t(n) * std::size_t(n), 0.0);
    for (const MonochromaticImage &image : images) {
        if (image.weight == 0)
            continue;
        const Otf &o = perfect ? image.transfer->perfect : image.transfer->otf;
        const double scale = step / o.step; // one step of the sum in steps of this one
        for (int l = 0; l < n; ++l)
            for (int k = 0; k < n; ++k) {
                const int u = k < n / 2 ? k : k - n, v = l < n / 2 ? l : l - n;
                sum.values[std::size_t(l) * std::size_t(n) + std::size_t(k)] +=
                    image.weight / weights * value_between(o, u * scale, v * scale);
            }
    }
    return sum;
}

} // namespace

PolychromaticImage polychromatic_image(const std::vector<MonochromaticImage> &images, std::size_t primary,
                                       int encircled_points)
{
    const double step = images[primary].transfer->otf.step;
    double weights = 0, density = 0, perfect_density = 0, highest_cutoff = 0;
    for (const MonochromaticImage &m : images) {
        weights += m.weight;
        density += m.weight * centre_density(m.transfer->otf);
        perfect_density += m.weight * centre_density(m.transfer->perfect);
        highest_cutoff = std::max(highest_cutoff, m.transfer->otf.cutoff);
    }
    // The highest cutoff in the primary's steps, and a grid that holds it
    // and the encircled energy's two steps beyond.
    const int m = static_cast<int>(std::ceil(highest_cutoff / (1000 * step) * (1 - 1e-12)));
    const int n = 2 * (m + 3);
    const Otf otf = summed(images, false, n, step, m, weights);
    const Otf perfect = summed(images, true, n, step, m, weights);
    PolychromaticImage p;
    p.strehl = density / perfect_density;
    p.cutoff = highest_cutoff;
    for (int k = 0; k <= m && 1000 * step * k <= highest_cutoff * (1 + 1e-12); ++k) {
        const std::size_t kk = std::size_t(k);
        p.mtf.push_back({1000 * step * k, modulus(otf.values[kk * std::size_t(n)]), modulus(otf.values[kk]),
                         modulus(perfect.values[kk * std::size_t(n)])});
    }
    const EncircledEnergy energy(otf);
    p.radius_50_um = energy.radius_holding(0.5);
    p.radius_80_um = energy.radius_holding(0.8);
    const double reach = std::isfinite(p.radius_80_um) ? 3 * p.radius_80_um : energy.window_radius();
    p.encircled = encircled_energy(energy, std::min(energy.window_radius(), reach), std::max(1, encircled_points));
    return p;
}

} // namespace grin
