// pupil_function.cpp -- the rays placed in their grid cells, each FFT
// sample tied once to the rays it takes its value from, then any number
// of wavefronts resampled.
#include "pupil_function.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "circle_share.h"
#include "sine_pupil.h"
#include "turns.h"

namespace grin {

namespace {

// The cell of the n x n grid over [-1, 1] whose centre is at v, or -1.
int cell_of_centre(double v, int n)
{
    const double u = (v + 1) * n / 2 - 0.5;
    const double i = std::round(u);
    return std::fabs(u - i) < 1e-6 && i >= 0 && i < n ? static_cast<int>(i) : -1;
}

std::vector<DiscPoint> points_of(const ImagePupil &pupil, const std::vector<std::size_t> &rays)
{
    std::vector<DiscPoint> points;
    for (const std::size_t r : rays)
        points.push_back({pupil.rays[r].x, pupil.rays[r].y});
    return points;
}

std::vector<std::size_t> lit_rays(const ImagePupil &pupil)
{
    std::vector<std::size_t> rays;
    for (std::size_t r = 0; r < pupil.rays.size(); ++r)
        if (lit(pupil.rays[r]))
            rays.push_back(r);
    return rays;
}


double centre(int i, int n) { return -1 + (2.0 * i + 1) / n; }

// The nearest traced ray to (x, y) (an index into ray_at's rays), or -1:
// the one in its cell, else the nearest of the cells around it (a cell
// at the rim whose centre lies outside the disc has none).
int nearest_ray(const std::vector<int> &ray_at, int n, double x, double y)
{
    const int ci = std::min(n - 1, static_cast<int>(std::floor((x + 1) * n / 2)));
    const int cj = std::min(n - 1, static_cast<int>(std::floor((y + 1) * n / 2)));
    if (ray_at[std::size_t(cj * n + ci)] >= 0)
        return ray_at[std::size_t(cj * n + ci)];
    int found = -1;
    double best = HUGE_VAL;
    for (int jj = std::max(0, cj - 1); jj <= std::min(n - 1, cj + 1); ++jj)
        for (int ii = std::max(0, ci - 1); ii <= std::min(n - 1, ci + 1); ++ii) {
            const int r = ray_at[std::size_t(jj * n + ii)];
            const double dx = centre(ii, n) - x, dy = centre(jj, n) - y;
            if (r >= 0 && dx * dx + dy * dy < best) {
                best = dx * dx + dy * dy;
                found = r;
            }
        }
    return found;
}

} // namespace

// The four ray centres around the sample and their bilinear weights,
// renormalised over those whose rays reached the image (lit_at: each
// cell's place among the lit rays, or -1).
void PupilResampler::interpolate_from(const std::vector<int> &lit_at, int n, Sample &s)
{
    const double u = (s.x + 1) * n / 2 - 0.5, v = (s.y + 1) * n / 2 - 0.5;
    const int i0 = static_cast<int>(std::floor(u)), j0 = static_cast<int>(std::floor(v));
    const double fx = u - i0, fy = v - j0;
    const int di[4] = {0, 1, 0, 1}, dj[4] = {0, 0, 1, 1};
    const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    double total = 0;
    for (int c = 0; c < 4; ++c) {
        const int ii = i0 + di[c], jj = j0 + dj[c];
        const bool inside = ii >= 0 && ii < n && jj >= 0 && jj < n;
        s.corner[c] = inside ? lit_at[std::size_t(jj * n + ii)] : -1;
        s.weight[c] = s.corner[c] >= 0 ? w[c] : 0;
        total += s.weight[c];
    }
    for (double &weight : s.weight)
        weight = total > 0 ? weight / total : 0;
}

PupilResampler::PupilResampler(const ImagePupil &pupil, int samples)
    : samples_(samples), na_(pupil.na), wavelength_um_(pupil.wavelength_um),
      lit_rays_(lit_rays(pupil)), fitter_(ZernikeOrder::noll, points_of(pupil, lit_rays_))
{
    const SinePupil sines(pupil);
    na_ = sines.na();
    rim_amplitude_ = sines.at(1, 0).amplitude;
    const int n = pupil.grid;
    if (n < 1 || samples < 1)
        throw std::invalid_argument("PupilResampler: no grid");
    // Each grid cell's ray, and its place among the lit rays.
    std::vector<int> ray_at(std::size_t(n) * std::size_t(n), -1), lit_at(ray_at.size(), -1);
    for (std::size_t r = 0; r < pupil.rays.size(); ++r) {
        const int i = cell_of_centre(pupil.rays[r].x, n), j = cell_of_centre(pupil.rays[r].y, n);
        if (i < 0 || j < 0 || ray_at[std::size_t(j * n + i)] >= 0)
            throw std::invalid_argument("PupilResampler: ray " + std::to_string(r) +
                                        " is not alone at a cell centre of the grid");
        ray_at[std::size_t(j * n + i)] = static_cast<int>(r);
    }
    for (std::size_t k = 0; k < lit_rays_.size(); ++k) {
        const PupilRay &ray = pupil.rays[lit_rays_[k]];
        lit_at[std::size_t(cell_of_centre(ray.y, n) * n + cell_of_centre(ray.x, n))] = static_cast<int>(k);
    }

    for (int j = 0; j < samples; ++j)
        for (int i = 0; i < samples; ++i) {
            Sample s{};
            s.index = std::size_t(j) * std::size_t(samples) + std::size_t(i);
            s.x = -1 + (2.0 * i + 1) / samples;
            s.y = -1 + (2.0 * j + 1) / samples;
            const double h = 2.0 / samples;
            s.area = circle_share(s.x - h / 2, s.y - h / 2, h, 1, 64);
            if (s.area == 0)
                continue;
            // From here on where the sample comes from in the entrance pupil.
            const SinePupil::Point from = sines.at(s.x, s.y);
            s.x = from.x;
            s.y = from.y;
            s.amplitude = from.amplitude;
            const int nearest = nearest_ray(ray_at, n, s.x, s.y);
            // A sliver of the rim beyond the outermost rays has no ray near
            // it and takes the fit: the disc stays whole.
            s.lit = nearest < 0 || lit(pupil.rays[std::size_t(nearest)]);
            interpolate_from(lit_at, n, s);
            grid_.push_back(s);
        }
    // The terms at each sample, once for every wavefront to come.
    basis_.resize(grid_.size() * zernike_terms);
    for (std::size_t k = 0; k < grid_.size(); ++k)
        zernike_values(ZernikeOrder::noll, grid_[k].x, grid_[k].y, &basis_[k * zernike_terms]);
}

ZernikeFit PupilResampler::fit(const std::vector<double> &waves) const
{
    std::vector<double> values;
    values.reserve(lit_rays_.size());
    for (const std::size_t r : lit_rays_)
        values.push_back(waves.at(r));
    return fitter_.fit(values);
}

PupilFunction PupilResampler::resample(const std::vector<double> &waves) const
{
    const ZernikeFit f = fit(waves);
    if (!f.determined)
        throw std::logic_error("PupilResampler::resample: the rays do not fix the fit");
    PupilFunction p;
    p.samples = samples_;
    p.values.assign(std::size_t(samples_) * std::size_t(samples_), 0.0);
    p.na = na_;
    p.wavelength_um = wavelength_um_;
    p.area.assign(p.values.size(), 0.0);
    p.amplitude.assign(p.values.size(), 0.0);
    p.rim_amplitude = rim_amplitude_;
    for (std::size_t k = 0; k < grid_.size(); ++k) {
        const Sample &s = grid_[k];
        p.area[s.index] = s.area;
        p.amplitude[s.index] = s.amplitude;
        if (!s.lit)
            continue;
        double w = 0;
        for (std::size_t j = 0; j < std::size_t(zernike_terms); ++j)
            w += f.waves[j] * basis_[k * zernike_terms + j];
        for (int c = 0; c < 4; ++c)
            if (s.corner[c] >= 0)
                w += s.weight[c] * f.residuals[std::size_t(s.corner[c])];
        p.values[s.index] = (s.area * s.amplitude) * turn_phasor(w);
        p.amplitude_sum += s.area * s.amplitude;
    }
    return p;
}

} // namespace grin
