// fit_wanted.h -- the indices the fit is to come close to: a law's samples
// or a data file's rows, one at a time, and what a first look at them finds.
//
// The fit takes three passes over them (the range of r, the fit, the
// residuals at the fitted block), but a data file is read once: its rows
// are kept as the numbers they hold, two to five doubles a row (r,n or
// x,y,z,n, and a weight when the file has a column for it), in blocks that
// never move, so that growing copies nothing.  A law's samples are made
// again on each pass, in no memory at all.
#ifndef GRINPROBE_FIT_WANTED_H
#define GRINPROBE_FIT_WANTED_H

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "fit_command.h"
#include "fit_data.h"
#include "fit_law.h"
#include "fit_residuals.h"

namespace grin {

class WantedIndices {
public:
    // Reads the data file of the settings, if any, whole; throws ParseError
    // for one that cannot be opened or read or has a bad line.
    explicit WantedIndices(const FitSettings &settings);

    // visit(const WantedIndex &) for every wanted index, in order.  Here in
    // the header so that a pass over a million rows makes no call a row.
    template <typename Visit>
    void each(Visit &&visit) const;

    const Survey &survey() const { return survey_; }

private:
    void read_data();
    void keep(const DataRow &row);
    void add_to_survey(double r, double weight);

    FitSettings settings_;
    double zc_; // the profile's centre (0, 0, zc)
    DataLayout layout_ = DataLayout::radial;
    bool weighted_ = false;  // a weight column, kept last in each row
    std::size_t stride_ = 0; // numbers a row
    // The rows: r, n or x, y, z, n, then the weight; each block full but the last.
    std::vector<std::vector<double>> blocks_;
    Survey survey_;
};

// The plug-in's distance from its centre (0, 0, zc), formed as it forms it.
inline double distance_from_centre(const std::array<double, 3> &p, double zc)
{
    const double dz = p[2] - zc;
    return std::sqrt((p[0] * p[0] + p[1] * p[1]) + dz * dz);
}

template <typename Visit>
void WantedIndices::each(Visit &&visit) const
{
    if (settings_.data_path.empty()) {
        const std::size_t count = settings_.samples;
        for (std::size_t i = 0; i < count; ++i) {
            const double r = law_sample_r(i, count, settings_.radius);
            // Across the axis through the centre the plug-in's distance,
            // sqrt(r r + 0 + 0), is r exactly.
            visit(WantedIndex{{r, 0, zc_},
                              r,
                              law_index(settings_.law, r, settings_.radius, settings_.outside),
                              simpson_weight(i, count)});
        }
        return;
    }
    for (const std::vector<double> &block : blocks_)
        for (std::size_t i = 0; i < block.size(); i += stride_) {
            const double *const row = &block[i];
            const double weight = weighted_ ? row[stride_ - 1] : 1;
            if (layout_ == DataLayout::radial) {
                visit(WantedIndex{{row[0], 0, zc_}, row[0], row[1], weight});
            } else {
                const std::array<double, 3> point = {row[0], row[1], row[2]};
                visit(WantedIndex{point, distance_from_centre(point, zc_), row[3], weight});
            }
        }
}

} // namespace grin

#endif
