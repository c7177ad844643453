// sine_pupil.cpp -- each ray's sine at the reference sphere, the radial fit
// through them, its inverse by Newton's method.
#include "sine_pupil.h"

#include <cmath>

#include <Eigen/Dense>

namespace grin {

namespace {

// The sine of the direction from where the ray meets the reference sphere
// to the reference point (its centre), over the rays' own direction
// where the sphere is not known: Q = S - t d on |Q - C| = R, s = (C - Q) / R.
double sine_at_sphere(const ImagePupil &p, const PupilRay &r)
{
    const double dx = r.direction.x, dy = r.direction.y;
    if (!(p.reference_radius > 0))
        return std::sqrt(dx * dx + dy * dy);
    const double wx = r.spot_x - p.reference_x, wy = r.spot_y - p.reference_y;
    const double b = wx * dx + wy * dy, R = p.reference_radius;
    const double t = b + std::sqrt(b * b - (wx * wx + wy * wy) + R * R);
    const double sx = (t * dx - wx) / R, sy = (t * dy - wy) / R;
    return std::sqrt(sx * sx + sy * sy);
}

double poly(const double *c, double r2) { return c[0] + r2 * (c[1] + r2 * (c[2] + r2 * c[3])); }

} // namespace

SinePupil::SinePupil(const ImagePupil &pupil) : na_(pupil.na), index_(pupil.image_index)
{
    if (!pupil.on_axis)
        return;
    std::vector<const PupilRay *> lit_rays;
    for (const PupilRay &r : pupil.rays)
        if (lit(r) && r.x * r.x + r.y * r.y > 0)
            lit_rays.push_back(&r);
    const Eigen::Index m = static_cast<Eigen::Index>(lit_rays.size());
    if (m < 8)
        return;
    Eigen::MatrixXd basis(m, 4);
    Eigen::VectorXd u(m);
    for (Eigen::Index i = 0; i < m; ++i) {
        const PupilRay &r = *lit_rays[std::size_t(i)];
        // sqrt, not hypot: the C libraries' hypot differ in the last bit.
        const double r2 = r.x * r.x + r.y * r.y, rho = std::sqrt(r2);
        basis.row(i) << rho, rho * r2, rho * r2 * r2, rho * r2 * r2 * r2;
        u(i) = pupil.image_index * sine_at_sphere(pupil, r) / pupil.na;
    }
    const Eigen::VectorXd c = basis.colPivHouseholderQr().solve(u);
    const double rim = c(0) + c(1) + c(2) + c(3);
    if (!(rim > 0))
        return;
    for (int k = 0; k < 4; ++k)
        c_[k] = c(k) / rim;
    na_ = pupil.na * rim;
    remapped_ = true;
}

double SinePupil::radius_at(double u) const
{
    double rho = u;
    for (int k = 0; k < 40; ++k) {
        const double r2 = rho * rho;
        const double f = rho * poly(c_, r2) - u;
        const double df = c_[0] + r2 * (3 * c_[1] + r2 * (5 * c_[2] + r2 * 7 * c_[3]));
        const double step = f / df;
        rho -= step;
        if (std::fabs(step) < 1e-15)
            break;
    }
    return rho;
}

SinePupil::Point SinePupil::at(double ux, double uy) const
{
    if (!remapped_)
        return {ux, uy, 1};
    const double u = std::sqrt(ux * ux + uy * uy);
    // At the centre J -> 1 / c0^2 and the direction is along the axis.
    double scale = 1 / c_[0], jacobian = 1 / (c_[0] * c_[0]);
    if (u > 0) {
        const double rho = radius_at(u), r2 = rho * rho;
        const double du = c_[0] + r2 * (3 * c_[1] + r2 * (5 * c_[2] + r2 * 7 * c_[3]));
        scale = rho / u;
        jacobian = rho / (u * du);
    }
    const double s = na_ * u / index_, cos_z = std::sqrt(std::fmax(0.0, 1 - s * s));
    return {ux * scale, uy * scale, std::sqrt(jacobian / cos_z)};
}

} // namespace grin
