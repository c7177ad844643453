// svg_panels.h -- curves against one horizontal axis, in panels stacked one
// above the other (a profile over its residual), as an SVG page.
//
// Unlike the section figure (svg.h) the axes have scales of their own:
// each panel's vertical range is fitted to what it shows, and tiny or huge
// values are printed in units of a power of ten named beside the axis.
// Nothing here knows what the curves mean.
#ifndef GRINPROBE_SVG_PANELS_H
#define GRINPROBE_SVG_PANELS_H

#include <ostream>
#include <string>
#include <vector>

#include "svg.h"

namespace grin {

struct PlotSeries {
    std::vector<PlotPoint> points;
    LineStyle style;   // a labelled style is listed in the legend
    bool dots = false; // a dot at each point rather than a line through them
};

// A point picked out with a ring and a label beside it.
struct PlotMark {
    PlotPoint at;
    std::string label;
};

struct PlotPanel {
    std::string y_label;
    double height = 300; // pixels
    bool zero_line = false;
    std::vector<PlotSeries> series; // drawn in order, the last on top
    std::vector<PlotMark> marks;
};

struct PanelPlot {
    std::string title;
    std::string subtitle; // lines separated by '\n'
    std::string x_label;  // under the lowest panel
    double x_min = 0, x_max = 1;
    std::vector<PlotPanel> panels; // top first
};

void write_panel_svg(std::ostream &out, const PanelPlot &plot);

} // namespace grin

#endif
