// paraxial_limit.cpp -- q0 by least squares in 1, h^2, h^2 ln h, h^4, h^4 ln h.
#include "paraxial_limit.h"

#include <cmath>

#include <Eigen/Dense>

namespace grin {

namespace {

constexpr int basis_size = 5;
constexpr int window = limit_heights - 1;

// The constant term of the fit over h[first] .. h[first + 5].  Heights are
// scaled by the largest, so that the basis stays near 1 whatever the unit.
double constant_term(const double h[limit_heights], const double q[limit_heights], int first)
{
    const double unit = h[limit_heights - 1];
    Eigen::Matrix<double, window, basis_size> a;
    Eigen::Matrix<double, window, 1> b;
    for (int i = 0; i < window; ++i) {
        const double x = h[first + i] / unit, x2 = x * x, log_x = std::log(x);
        a.row(i) << 1, x2, x2 * log_x, x2 * x2, x2 * x2 * log_x;
        b(i) = q[first + i];
    }
    return a.colPivHouseholderQr().solve(b)(0);
}

} // namespace

Limit limit_at_zero(const double h[limit_heights], const double q[limit_heights])
{
    const double value = constant_term(h, q, 1);
    return {value, value - constant_term(h, q, 0)};
}

} // namespace grin
