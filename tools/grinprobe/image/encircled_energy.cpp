// encircled_energy.cpp -- the OTF gathered by |k| once, then the disc's
// transform summed over it at each radius.
#include "encircled_energy.h"

#include <cmath>

#include "angle.h"
#include "bessel.h"

namespace grin {

EncircledEnergy::EncircledEnergy(const Otf &otf) : window_(1 / otf.step)
{
    // |k|^2 = u^2 + v^2 is a whole number: the rings by it, summed in row
    // order (the same sum on every platform).  Beyond |k| = M + 2 no two
    // cells the disc touches are that far apart: the OTF there is the
    // transform's rounding.
    const int n = otf.size;
    const long reach = long(otf.pupil_samples + 2) * long(otf.pupil_samples + 2);
    const std::size_t half = std::size_t(n / 2);
    std::vector<double> by_square(2 * half * half + 1, 0.0);
    std::vector<bool> met(by_square.size(), false);
    for (int l = 0; l < n; ++l)
        for (int k = 0; k < n; ++k) {
            const long u = k < n / 2 ? k : k - n, v = l < n / 2 ? l : l - n;
            if (u * u + v * v > reach)
                continue;
            const std::size_t q = std::size_t(u * u + v * v);
            by_square[q] += otf.values[std::size_t(l) * std::size_t(n) + std::size_t(k)].real();
            met[q] = true;
        }
    for (std::size_t q = 0; q < by_square.size(); ++q)
        if (met[q])
            rings_.push_back({std::sqrt(double(q)), by_square[q]});
}

double EncircledEnergy::fraction(double r) const
{
    const double rho = r / window_;
    double sum = rings_.front().real * pi * rho * rho;
    for (std::size_t k = 1; k < rings_.size(); ++k)
        sum += rings_[k].real * rho * bessel_j1(2 * pi * rho * rings_[k].s) / rings_[k].s;
    return sum;
}

double EncircledEnergy::radius_holding(double wanted) const
{
    double lo = 0, hi = window_radius();
    if (fraction(hi) < wanted)
        return std::nan(""); // more than the window holds
    while (hi - lo > 1e-7 * window_) {
        const double mid = 0.5 * (lo + hi);
        (fraction(mid) < wanted ? lo : hi) = mid;
    }
    return hi;
}

std::vector<EncircledRow> encircled_energy(const EncircledEnergy &energy, double r_max, int count)
{
    std::vector<EncircledRow> rows;
    for (int k = 0; k <= count; ++k) {
        const double r = r_max * k / count;
        rows.push_back({r, energy.fraction(r)});
    }
    return rows;
}

} // namespace grin
