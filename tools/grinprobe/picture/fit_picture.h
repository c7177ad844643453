// fit_picture.h -- the fit drawn: the wanted indices and the fitted profile
// against r, and the residual below them.
#ifndef GRINPROBE_FIT_PICTURE_H
#define GRINPROBE_FIT_PICTURE_H

#include <array>
#include <cstddef>
#include <vector>

#include "fit_command.h"
#include "plugin.h"
#include "profile.h"
#include "svg_panels.h"

namespace grin {

// One wanted index: the point where the plug-in is evaluated for it, its
// distance r from the profile's centre, the index and its weight.
struct WantedIndex {
    std::array<double, 3> point;
    double r;
    double n;
    double weight;
};

// The index the plug-in gives at a point for the profile.  It is given
// copies, so that a plug-in that writes to its inputs cannot change the
// block of later calls.
inline double plugin_index(const Plugin &plugin, const Profile &profile, const std::array<double, 3> &xyz)
{
    const double n0 = profile.n0;
    const std::array<double, 5> coef = profile.coef;
    const std::array<double, 3> point = xyz;
    double n = 0, ngradn[3];
    plugin.evaluator()(nullptr, &n0, coef.data(), point.data(), &n, ngradn);
    return n;
}

class FitPicture {
public:
    // points: how many will be added; r_min, r_max: their range.
    FitPicture(const FitSettings &settings, std::size_t points, double r_min, double r_max,
               const Profile &fitted);

    // Keeps an even selection of a few thousand of the points, whatever
    // their number.
    void add(const WantedIndex &wanted, double residual);

    // The panels, with the fitted profile evaluated through the plug-in and
    // the largest residual marked.
    PanelPlot plot(const Plugin &plugin, double max, double at) const;

private:
    FitSettings settings_;
    std::size_t stride_;
    std::size_t seen_ = 0;
    double r_min_, r_max_;
    Profile fitted_;
    std::vector<PlotPoint> wanted_, residual_;
};

} // namespace grin

#endif
