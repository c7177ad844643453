// encircled_energy.cpp -- the shares of the samples about a circle summed.
#include "encircled_energy.h"

#include <algorithm>
#include <cmath>

#include "circle_share.h"

namespace grin {

EncircledEnergy::EncircledEnergy(const Psf &psf)
    : psf_(psf), window_((psf.size / 2 - 0.5) * psf.spacing_um)
{
}

// The samples in the square about the circle, in row order: the same sum
// on every platform.
double EncircledEnergy::fraction(double r) const
{
    if (!(psf_.energy > 0))
        return std::nan("");
    const int n = psf_.size, middle = n / 2;
    const double h = psf_.spacing_um;
    const int reach = std::min(middle, static_cast<int>(std::ceil(r / h + 0.5)));
    double sum = 0;
    for (int j = std::max(0, middle - reach); j <= std::min(n - 1, middle + reach); ++j)
        for (int i = std::max(0, middle - reach); i <= std::min(n - 1, middle + reach); ++i) {
            const double share = circle_share((i - middle - 0.5) * h, (j - middle - 0.5) * h, h, r, 32);
            if (share > 0)
                sum += share * psf_.intensity[std::size_t(j) * std::size_t(n) + std::size_t(i)];
        }
    return sum / psf_.energy;
}

double EncircledEnergy::radius_holding(double wanted) const
{
    const double h = psf_.spacing_um;
    double lo = 0, hi = window_;
    if (fraction(hi) < wanted)
        return std::nan(""); // more than the window holds
    while (hi - lo > 1e-6 * h) {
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
