// dispersion.cpp -- the Abbe model of dispersion.h, term by term.
#include "dispersion.h"

namespace grin {

Profile profile_at_wavelength(const Profile &d_line, const AbbeNumbers &abbe, double wavelength_um)
{
    const auto inverse_square = [](double um) { return 1 / (um * um); };
    // How far lambda is from the d line, in units of the F - C interval.
    const double shift = (inverse_square(wavelength_um) - inverse_square(d_line_um)) /
                         (inverse_square(f_line_um) - inverse_square(c_line_um));
    Profile p = d_line;
    if (std::isfinite(abbe.v[0]))
        p.n0 = d_line.n0 + (d_line.n0 - 1) / abbe.v[0] * shift;
    for (int i = 1; i < 5; ++i)
        if (std::isfinite(abbe.v[i]))
            p.coef[i - 1] = d_line.coef[i - 1] + d_line.coef[i - 1] / abbe.v[i] * shift;
    return p;
}

} // namespace grin
