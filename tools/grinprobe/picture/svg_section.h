// svg_section.h -- a section figure's plot, drawn in layers over a layout
// computed once: the index map inside the outlines, the outlines, the
// lines, the colour bar and the legend.  The page around it (title, frame)
// is the caller's, so that one page can hold a section among other plots.
#ifndef GRINPROBE_SVG_SECTION_H
#define GRINPROBE_SVG_SECTION_H

#include <ostream>
#include <string>
#include <vector>

#include "svg.h"
#include "svg_plot.h"

namespace grin::svg {

// The values' range on the colour bar: the grid's finite values, ends moved
// out to round values when those are near.  A grid of one value (to 1e-12
// relative) is flat: one colour, labelled with that value.
struct ColourScale {
    bool present = false; // the grid has values
    bool flat = false;
    double lo = 0, hi = 1; // the bar's ends; for a flat grid both the value
    // Where v falls on the viridis scale, 0 at lo, 1 at hi; mid-scale if flat.
    double t(double v) const { return flat ? 0.5 : (v - lo) / (hi - lo); }
};
ColourScale colour_scale(const SampledGrid &grid);

// Pixels right of the plot that the colour bar and its labels take.
constexpr double colour_bar_margin = 128;

struct SectionLayout {
    PlotFrame plot; // equal scale on both axes
    PlotTicks ticks;
    ColourScale colours;
    double bar_x = 0, bar_top = 0, bar_width = 16, bar_height = 0; // pixels
    std::vector<LegendEntry> legend;
    double bottom = 0; // the lowest pixel the section's labels and legend use
};

// The layout with the plot's top-left corner at (left, top): as wide as
// `width` pixels allow, unless that makes it taller than max_height.  The
// colour bar goes right of the plot, the axis labels and the legend under
// it.
SectionLayout section_layout(const TraceFigure &figure, double left, double top, double width,
                             double max_height);

// The layers, in the order they are drawn.  `id` makes the names of the
// section's clip paths and gradient unique within the page.
void write_section_defs(std::ostream &out, const TraceFigure &figure, const SectionLayout &layout,
                        const std::string &id); // inside <defs>
void write_index_map(std::ostream &out, const TraceFigure &figure, const SectionLayout &layout,
                     const std::string &id);
void write_outlines(std::ostream &out, const TraceFigure &figure, const SectionLayout &layout);
void write_lines(std::ostream &out, const TraceFigure &figure, const SectionLayout &layout,
                 const std::string &id);
void write_colour_bar(std::ostream &out, const TraceFigure &figure, const SectionLayout &layout,
                      const std::string &id);

} // namespace grin::svg

#endif
