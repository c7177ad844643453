// gauss_legendre.h -- Gauss-Legendre nodes and weights on [0, 1], worked out
// in the precision asked for: exact for polynomials of degree below 2 m.
// Newton's method on P_m from the usual first guess cos(pi (i + 3/4) /
// (m + 1/2)), the weight 1 / ((1 - z^2) P_m'(z)^2) (half of the rule's on
// [-1, 1]).
#ifndef GRINPROBE_REFERENCE_GAUSS_LEGENDRE_H
#define GRINPROBE_REFERENCE_GAUSS_LEGENDRE_H

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace testing_support {

template <class Real>
void gauss_legendre_on_unit(int m, std::vector<Real> &x, std::vector<Real> &w)
{
    const Real pi = static_cast<Real>(3.141592653589793238462643383279503L);
    x.assign(static_cast<std::size_t>(m), 0);
    w.assign(static_cast<std::size_t>(m), 0);
    for (int i = 0; i < m; ++i) {
        Real z = std::cos(pi * (i + Real(0.75)) / (m + Real(0.5))), dp = 1;
        for (int iteration = 0; iteration < 100; ++iteration) {
            Real p1 = 1, p0 = 0;
            for (int j = 1; j <= m; ++j) {
                const Real p_1 = p0;
                p0 = p1;
                p1 = ((2 * j - 1) * z * p0 - (j - 1) * p_1) / j;
            }
            dp = m * (z * p1 - p0) / (z * z - 1);
            const Real dz = p1 / dp;
            z -= dz;
            if (std::fabs(dz) < std::numeric_limits<Real>::epsilon())
                break;
        }
        x[static_cast<std::size_t>(i)] = (1 - z) / 2;
        w[static_cast<std::size_t>(i)] = 1 / ((1 - z * z) * dp * dp);
    }
}

} // namespace testing_support

#endif
