// colour.cpp -- axial colour and the secondary spectrum from one focus per
// wavelength.
#include "colour.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace grin {

// Reduces a run at several wavelengths to one reference wavelength and a few colour figures, by
// index, so the caller's vectors keep their order. primary_wavelength sorts indices by um and
// returns a position in the caller's vector, which must not be empty. axial_colour likewise finds
// its extremes by um, so foci may come in any order.
std::size_t primary_wavelength(const std::vector<Wavelength> &wavelengths)
{
    std::vector<std::size_t> order(wavelengths.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return wavelengths[a].um < wavelengths[b].um; });
    return order[(order.size() - 1) / 2];
}

AxialColour axial_colour(const FocusAcross &foci)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    AxialColour c{nan, nan, nan, {}};
    const std::size_t n = foci.um.size();
    for (double z : foci.z)
        if (!std::isfinite(z)) {
            // One missing or infinite focus leaves all three figures NaN.
            c.why_none = "a wavelength has no focus";
            return c;
        }
    const auto [shortest, longest] = std::minmax_element(foci.um.begin(), foci.um.end());
    const std::size_t s = shortest - foci.um.begin(), l = longest - foci.um.begin();
    c.colour = foci.z[l] - foci.z[s];
    const auto [low, high] = std::minmax_element(foci.z.begin(), foci.z.end());
    c.spread = *high - *low;
    if (n < 3) {
        c.why_none = "needs three wavelengths or more";
        return c;
    }
    double largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i == s || i == l)
            continue;
        // Foci 10 at 0.4 um and 12 at 0.6 put the chord at 11 for 0.5; a focus of 10.7 there
        // departs by -0.3.
        const double chord = foci.z[s] + (foci.z[l] - foci.z[s]) * (foci.um[i] - foci.um[s]) / (foci.um[l] - foci.um[s]);
        const double departure = foci.z[i] - chord;
        if (std::fabs(departure) >= std::fabs(largest))
            largest = departure;
    }
    c.secondary_spectrum = largest;
    return c;
}

} // namespace grin
