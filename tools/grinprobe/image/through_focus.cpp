// through_focus.cpp -- a plane's wavefront, spot and wavefront error from
// the rays.
#include "through_focus.h"

#include <algorithm>
#include <cmath>

namespace grin {

namespace {

// The rays' mean slope (dx/dz, dy/dz).
struct Slope {
    double x, y;
};

// Averages over the lit rays with equal weight. With no lit ray the slope is zero, so the
// reference point moves straight along z instead of the division giving NaN.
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
    // The factor 1e-3 turns micrometres into millimetres: an index of 1, 0.5 um and NA 0.1 give
    // 0.5e-3 / 0.01 = 0.05 mm.
    return pupil.image_index * pupil.wavelength_um * 1e-3 / (pupil.na * pupil.na);
}

std::vector<double> wavefront_at(const ImagePupil &pupil, double dz)
{
    if (pupil.wavefront_at) {
        std::vector<double> w = pupil.wavefront_at(dz);
        // One lit ray without a finite value rejects the whole vector, so a map never mixes exact
        // paths with Debye phases. Dark rays may hold anything here.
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
    // Dark rays keep their place as NaN: wavefront_error and PupilResampler::fit look a wavefront
    // up by the index of the ray.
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
    // Must come before the centroid, which divides by the number of lit rays.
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

WavefrontError wavefront_error(const ImagePupil &pupil, const std::vector<double> &waves, const ZernikeFit &fit)
{
    if (!fit.determined)
        return {std::nan(""), std::nan("")};
    // Squares add because the Noll terms are orthonormal. Index 3 is Z4, so piston and both tilts
    // stay out: c4 = 0.03 and c5 = 0.04 with no residual give 0.05 waves.
    double square = fit.residual_rms * fit.residual_rms;
    for (std::size_t j = 3; j < fit.waves.size(); ++j)
        square += fit.waves[j] * fit.waves[j];
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (std::size_t r = 0; r < pupil.rays.size(); ++r) {
        const PupilRay &ray = pupil.rays[r];
        if (!lit(ray) || !std::isfinite(waves[r]))
            continue;
        double w = waves[r];
        // The terms are evaluated as Noll whatever fit.order says, so the fit passed in must be a
        // Noll fit.
        for (std::size_t j = 0; j < 3; ++j)
            w -= fit.waves[j] * zernike_value(ZernikeOrder::noll, fit.terms[j], ray.x, ray.y);
        lo = std::min(lo, w);
        hi = std::max(hi, w);
    }
    return {std::sqrt(square), hi - lo};
}

WavefrontError wavefront_error(const ImagePupil &pupil, const std::vector<double> &waves)
{
    std::vector<DiscPoint> points;
    std::vector<double> values;
    // Points and values are pushed together to stay paired. The lit test is needed besides the
    // finite one, since wavefront_at may return a finite number for a dark ray.
    for (std::size_t r = 0; r < pupil.rays.size(); ++r)
        if (lit(pupil.rays[r]) && std::isfinite(waves[r])) {
            points.push_back({pupil.rays[r].x, pupil.rays[r].y});
            values.push_back(waves[r]);
        }
    return wavefront_error(pupil, waves, fit_zernike(ZernikeOrder::noll, points, values));
}

} // namespace grin
