// piston_tilt.cpp -- the least-squares plane of a wavefront and the
// centroid of a spot.
#include "piston_tilt.h"

#include <cmath>

#include <Eigen/Dense>

namespace grin {

std::vector<double> remove_piston_tilt(const std::vector<PupilPoint> &pupil, const std::vector<double> &opd)
{
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < opd.size(); ++i)
        if (std::isfinite(opd[i]))
            kept.push_back(i);
    std::vector<double> out(opd.size(), std::nan(""));
    const Eigen::Index m = static_cast<Eigen::Index>(kept.size());
    if (m < least_samples_beyond_plane)
        return out;
    Eigen::MatrixXd basis(m, 3);
    Eigen::VectorXd v(m);
    for (Eigen::Index i = 0; i < m; ++i) {
        const std::size_t at = kept[static_cast<std::size_t>(i)];
        basis.row(i) << 1, pupil[at].x, pupil[at].y;
        v(i) = opd[at];
    }
    // Column pivoting keeps the residual right when the points lie on one
    // line (a fan in one meridian): the plane is then not unique, but its
    // values at the points, and so what is left, are.
    const Eigen::VectorXd left = v - basis * basis.colPivHouseholderQr().solve(v);
    for (Eigen::Index i = 0; i < m; ++i)
        out[kept[static_cast<std::size_t>(i)]] = left(i);
    return out;
}

Vec3 centroid_at(const std::vector<RayTrace> &traces, double z)
{
    Vec3 sum{0, 0, 0};
    int count = 0;
    for (const RayTrace &t : traces)
        if (reaches_image(t)) {
            sum = sum + point_at(t, z);
            ++count;
        }
    return count ? sum / count : Vec3{std::nan(""), std::nan(""), z};
}

} // namespace grin
