// fit_residuals.h -- what the fitted block leaves: the wanted indices as
// the fit sees them, and the weighted residuals of the plug-in's indices
// against them, tallied in the rows' order.
#ifndef GRINPROBE_FIT_RESIDUALS_H
#define GRINPROBE_FIT_RESIDUALS_H

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace grin {

// One wanted index: the point where the plug-in is evaluated for it, its
// distance r from the profile's centre, the index and its weight.
struct WantedIndex {
    std::array<double, 3> point;
    double r;
    double n;
    double weight;
};

// What a first pass finds: how many rows, how many with a weight, and the
// range of r they span.
struct Survey {
    std::size_t rows = 0;
    std::size_t used = 0; // with a weight above 0
    double r_min = std::numeric_limits<double>::infinity();
    double r_max = 0;
};

// The plug-in's index with the fitted block minus the wanted index.
struct Residuals {
    double rms = 0;   // weighted: sqrt(sum w d^2 / sum w)
    double max = 0;   // largest |d| over the points with weight > 0
    double worst = 0; // d there, with its sign
    double at = 0;    // the r of that point
    // Samples where the plug-in's index is not finite: left out of the
    // figures above, and a failure.
    std::size_t non_finite = 0, samples = 0;
    std::array<double, 3> first_point{};
    double first_index = 0;
};

// The residuals as the plug-in's indices come in, in the rows' order.  In
// the header: a pass over a million rows makes no call a row.
class ResidualTally {
public:
    // Tallies the plug-in's index at w; returns its residual, index - w.n,
    // or NaN for an index that is not finite.
    double add(const WantedIndex &w, double index)
    {
        ++residuals_.samples;
        if (!std::isfinite(index)) {
            if (residuals_.non_finite++ == 0) {
                residuals_.first_point = w.point;
                residuals_.first_index = index;
            }
            return std::nan("");
        }
        const double d = index - w.n;
        sum_wd2_ += w.weight * d * d;
        sum_w_ += w.weight;
        if (first_ || !(std::fabs(d) <= residuals_.max)) {
            first_ = false;
            residuals_.max = std::fabs(d);
            residuals_.worst = d;
            residuals_.at = w.r;
        }
        return d;
    }

    Residuals result() const
    {
        Residuals r = residuals_;
        r.rms = std::sqrt(sum_wd2_ / sum_w_);
        return r;
    }

private:
    Residuals residuals_;
    double sum_wd2_ = 0, sum_w_ = 0;
    bool first_ = true;
};

} // namespace grin

#endif
