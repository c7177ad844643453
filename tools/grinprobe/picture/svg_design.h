// svg_design.h -- a design run as the data of its picture: the index
// profile at the start and at the result over the element, the limits
// shaded, the merit against iteration, and the rays through the result.
#ifndef GRINPROBE_SVG_DESIGN_H
#define GRINPROBE_SVG_DESIGN_H

#include <ostream>
#include <string>
#include <vector>

#include "svg.h"

namespace grin {

struct DesignFigure {
    std::string title, subtitle;
    // n against r over the element's extent.
    std::vector<PlotPoint> start_profile, result_profile;
    bool has_range = false;
    double index_min = 0, index_max = 0;
    // The merit after each step of the winning start, step 0 first.
    std::vector<PlotPoint> merit;
    std::string merit_label;
    // The section with the result's rays, as focus draws it.
    TraceFigure section;
};

void write_design_svg(std::ostream &out, const DesignFigure &f);

} // namespace grin

#endif
