// through_focus.cpp -- a plane's wavefront, spot and wavefront error from
// the rays.
#include "through_focus.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Dense>

namespace grin {

namespace {

// The rays' mean slope (dx/dz, dy/dz).
struct Slope {
    double x, y;
};

// Averages over the lit rays alone. With none it returns zero slope rather than dividing by zero,
// and the reference point then moves straight along z.
Slope mean_slope(const ImagePupil &pupil)
{
    double sx = 0, sy = 0;
    int count = 0;
    for (const PupilRay &r : pupil.rays)
        if (lit(r)) {
            sx += r.direction.x / r.direction.z;
            sy += r.direction.y / r.direction.z;
            ++count;
        }
    return count ? Slope{sx / count, sy / count} : Slope{0, 0};
}

} // namespace

double depth_of_focus(const ImagePupil &pupil)
{
    // The 1e-3 turns micrometres into millimetres: index 1, 0.5 um and NA 0.5 give 0.0005 / 0.25 =
    // 0.002 mm.
    return pupil.image_index * pupil.wavelength_um * 1e-3 / (pupil.na * pupil.na);
}

std::vector<double> wavefront_at(const ImagePupil &pupil, double dz)
{
    if (pupil.wavefront_at) {
        std::vector<double> w = pupil.wavefront_at(dz);
        // The size test comes first and keeps w[r] in range. One lit ray without a finite value
        // rejects the whole set, so exact and Debye phases are never mixed in one wavefront.
        bool whole = w.size() == pupil.rays.size();
        for (std::size_t r = 0; whole && r < w.size(); ++r)
            whole = !lit(pupil.rays[r]) || std::isfinite(w[r]);
        if (whole)
            return w;
    }
    const Slope m = mean_slope(pupil);
    const Vec3 d{dz * m.x, dz * m.y, dz};
    const double per_length = pupil.image_index / (pupil.wavelength_um * 1e-3); // waves per mm
    std::vector<double> w;
    w.reserve(pupil.rays.size());
    // Dark rays get NaN instead of being skipped, so entry i still belongs to ray i, which
    // wavefront_error relies on.
    for (const PupilRay &r : pupil.rays)
        w.push_back(lit(r) ? r.waves - per_length * dot(r.direction, d) : std::nan(""));
    return w;
}

double rms_spot_at(const ImagePupil &pupil, double dz)
{
    std::vector<double> x, y;
    for (const PupilRay &r : pupil.rays)
        if (lit(r)) {
            x.push_back(r.spot_x + dz * r.direction.x / r.direction.z);
            y.push_back(r.spot_y + dz * r.direction.y / r.direction.z);
        }
    // Without a lit ray there is no centroid; a 0 here would read as a perfect spot.
    if (x.empty())
        return std::nan("");
    double cx = 0, cy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        cx += x[i];
        cy += y[i];
    }
    cx /= double(x.size());
    cy /= double(x.size());
    double sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        sum += (x[i] - cx) * (x[i] - cx) + (y[i] - cy) * (y[i] - cy);
    return std::sqrt(sum / double(x.size()));
}

WavefrontError wavefront_error(const ImagePupil &pupil, const std::vector<double> &waves)
{
    std::vector<std::size_t> used;
    // waves is indexed by ray number with no bounds check, so it must reach as far as the last lit
    // ray.
    for (std::size_t r = 0; r < pupil.rays.size(); ++r)
        if (lit(pupil.rays[r]) && std::isfinite(waves[r]))
            used.push_back(r);
    const Eigen::Index m = static_cast<Eigen::Index>(used.size());
    // Three coefficients need three rays. With exactly three, not in line across the pupil, the
    // plane passes through them all and both results are zero to rounding.
    if (m < 3)
        return {std::nan(""), std::nan("")};
    Eigen::MatrixXd basis(m, 3);
    Eigen::VectorXd w(m);
    for (Eigen::Index i = 0; i < m; ++i) {
        const PupilRay &r = pupil.rays[used[std::size_t(i)]];
        basis.row(i) << 1, r.x, r.y;
        w(i) = waves[used[std::size_t(i)]];
    }
    const Eigen::VectorXd fit = basis.colPivHouseholderQr().solve(w);
    const Eigen::VectorXd residual = w - basis * fit;
    // The fit includes a constant, so the residuals average zero and this RMS is also their
    // standard deviation.
    return {std::sqrt(residual.squaredNorm() / double(m)), residual.maxCoeff() - residual.minCoeff()};
}

} // namespace grin
