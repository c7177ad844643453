// image_sampling.cpp -- the checks, in the order a user would mend them:
// enough rays for the fit, a fine enough ray grid, an FFT that holds it.
#include "image_sampling.h"

#include <algorithm>
#include <cmath>

#include "fourier.h"
#include "focus.h"
#include "format.h"
#include "zernike.h"

namespace grin {

namespace {

std::string grid_words(int n) { return std::to_string(n) + " x " + std::to_string(n) + " pupil grid"; }

// Whether the lit rays fix the fits wanted.
bool fits_determined(const ImagePupil &pupil, bool fringe)
{
    // Only where the lit rays stand counts here, not their waves: whether a fit is determined
    // depends on the points alone.
    std::vector<DiscPoint> points;
    for (const PupilRay &r : pupil.rays)
        if (lit(r))
            points.push_back({r.x, r.y});
    // The Noll fit is required even when only Fringe terms are of interest, because steepness()
    // takes its slope from it.
    return ZernikeFitter(ZernikeOrder::noll, points).determined() &&
           (!fringe || ZernikeFitter(ZernikeOrder::fringe, points).determined());
}

// Rays are stored as a list, so they are first laid back on their n x n grid to find which are
// neighbours. Returns 0 when no two lit rays are adjacent.
double largest_step(const ImagePupil &pupil, const std::vector<double> &waves)
{
    const int n = pupil.grid;
    // NaN marks a cell without a lit ray. The sum of two cells is finite only if both are, so the
    // isfinite tests below skip gaps and a step is never taken across one.
    std::vector<double> at(std::size_t(n) * std::size_t(n), std::nan(""));
    for (std::size_t r = 0; r < pupil.rays.size(); ++r) {
        const PupilRay &ray = pupil.rays[r];
        // Inverts the cell centre x = -1 + (2i + 1) / n: with n = 4, x = 0.25 gives 1.25 * 4 / 2 -
        // 0.5 = 2. Rounding absorbs the last bits.
        const long i = std::lround((ray.x + 1) * n / 2 - 0.5), j = std::lround((ray.y + 1) * n / 2 - 0.5);
        if (lit(ray) && i >= 0 && i < n && j >= 0 && j < n)
            at[std::size_t(j * n + i)] = waves[r];
    }
    double step = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double w = at[std::size_t(j * n + i)];
            // Looking only right and up visits each neighbouring pair once.
            if (i + 1 < n && std::isfinite(w + at[std::size_t(j * n + i + 1)]))
                step = std::max(step, std::fabs(at[std::size_t(j * n + i + 1)] - w));
            if (j + 1 < n && std::isfinite(w + at[std::size_t((j + 1) * n + i)]))
                step = std::max(step, std::fabs(at[std::size_t((j + 1) * n + i)] - w));
        }
    return step;
}

} // namespace

Steepness steepness(const ImagePupil &pupil, const std::vector<double> &waves)
{
    Steepness s;
    s.step = largest_step(pupil, waves);
    std::vector<DiscPoint> points;
    std::vector<double> values;
    for (std::size_t r = 0; r < pupil.rays.size(); ++r)
        if (lit(pupil.rays[r])) {
            points.push_back({pupil.rays[r].x, pupil.rays[r].y});
            values.push_back(waves[r]);
        }
    const ZernikeFit fit = fit_zernike(ZernikeOrder::noll, points, values);
    if (!fit.determined) {
        // Neighbours are 2 / grid apart in pupil radii, so a step of 0.1 waves on a grid of 32 is
        // a slope of 1.6.
        s.slope = s.step * pupil.grid / 2;
        return s;
    }
    // What the fit leaves, back at the rays.
    std::vector<double> rest(waves.size(), std::nan(""));
    // k advances on lit rays only, in the order the points were pushed above; the residuals would
    // land on the wrong rays if the two loops differed. Unlit rays stay NaN.
    for (std::size_t r = 0, k = 0; r < pupil.rays.size(); ++r)
        if (lit(pupil.rays[r]))
            rest[r] = fit.residuals[k++];
    // The two maxima may lie at different places in the pupil, so their sum leans to the steep
    // side.
    s.slope = steepest_slope(fit) + largest_step(pupil, rest) * pupil.grid / 2;
    return s;
}

// Returns at the first limit met, leaving the three transform sizes at 0; callers must look at
// limit before using them.
ImageSampling plan_sampling(const ImagePupil &pupil, const Steepness &at_reference, double largest_slope,
                            bool fringe)
{
    ImageSampling s;
    const int n = pupil.grid;
    s.step = at_reference.step;
    s.slope = largest_slope;
    s.fit_grid = smallest_zernike_grid(fringe ? ZernikeOrder::fringe : ZernikeOrder::noll);
    // Neighbours 2/n' apart differ by at most slope 2/n': under half a
    // wave for n' > 4 slope.
    const double wanted = std::max<double>(n + 1, std::floor(4 * at_reference.slope) + 1);
    s.smallest_grid = wanted <= max_pupil ? std::max(s.fit_grid, static_cast<int>(wanted)) : 0;
    if (!fits_determined(pupil, fringe)) {
        s.limit = SamplingLimit::fit;
        s.why_not = "the rays of the " + grid_words(n) + " that reached the image do not fix the 37 " +
                    (fringe ? "Noll and Fringe" : "Noll") + " Zernike terms; a grid of at least " +
                    std::to_string(s.fit_grid) + " does when every ray gets through";
        return s;
    }
    // The slope comes from the fit of the paths, which an undersampled
    // phase does not spoil: too steep for any FFT is said first, before a
    // finer grid is asked for that would not help.
    const double needed = std::ceil(8 * largest_slope), accurate = std::ceil(24 * largest_slope);
    if (needed > max_fft_pupil) {
        s.limit = SamplingLimit::fft;
        s.why_not = "the wavefront's slope, up to " + format_with("%.3g", largest_slope) +
                    " waves per pupil radius, needs an FFT pupil of " + format_with("%.0f", needed) +
                    " samples across, more than the " + std::to_string(max_fft_pupil) +
                    " this takes: the image is geometric here (a smaller aperture flattens the wavefront)";
        return s;
    }
    // Written negated so that a NaN step is refused too.
    if (!(at_reference.step < 0.5)) {
        s.limit = SamplingLimit::rays;
        s.why_not = "the wavefront changes by up to " + format_with("%.3g", at_reference.step) +
                    " waves between neighbouring rays of the " + grid_words(n) +
                    ", too steep for its phase to be sampled (less than half a wave); ";
        s.why_not += s.smallest_grid > 0 ? "a grid of " + std::to_string(s.smallest_grid) + " samples it"
                                         : "no grid up to " + std::to_string(max_pupil) +
                                               " does: the image is geometric here (a smaller aperture "
                                               "flattens the wavefront)";
        return s;
    }
    // Clamped at both ends: slope 2 asks for 48 and gets 64, slope 5 gets 120. The upper cut comes
    // before the cast to int.
    s.fft_pupil = std::max(min_fft_pupil, static_cast<int>(std::min<double>(accurate, max_fft_pupil)));
    // psf_of and otf_of throw on a transform smaller than twice the pupil.
    s.nyquist_size = fourier_size_at_least(2 * s.fft_pupil);
    s.psf_size = fourier_size_at_least(std::max(8 * min_fft_pupil, 4 * s.fft_pupil));
    return s;
}

} // namespace grin
