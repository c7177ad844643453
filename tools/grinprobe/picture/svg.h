// svg.h -- a figure of a plane section as a standalone SVG document.
//
// The figure is plain data: closed outlines, a grid of sampled values shown
// as a colour map (viridis) inside the outlines with a labelled colour bar,
// polylines drawn over it in styles listed in a legend, axes with ticks, a
// title.  Both axes have the
// same scale, so a circle stays a circle.  Nothing here knows what the
// values or the lines mean.
#ifndef GRINPROBE_SVG_H
#define GRINPROBE_SVG_H

#include <array>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace grin {

// A point in data coordinates: x across, y up.
struct PlotPoint {
    double x, y;
};

// Values at the centres of rows x columns equal cells covering the
// rectangle: values[j * columns + i] is cell i from the left, row j from
// the bottom.  NaN where there is no value (outside the outlines).
struct SampledGrid {
    double x_min = 0, x_max = 0, y_min = 0, y_max = 0;
    int columns = 0, rows = 0;
    std::vector<double> values;
};

// How one kind of line is drawn, and its entry in the legend.
struct LineStyle {
    std::string colour = "#ff5533"; // any SVG colour
    double width = 1.5;             // pixels
    std::string dashes;             // an SVG dash array ("5 4"); empty: solid
    std::string label;              // the legend's text; empty: not listed
    bool dot = false;               // drawn as dots of radius width: the legend shows one
};

struct Polyline {
    std::vector<PlotPoint> points;
    std::size_t style = 0; // into TraceFigure::styles
};

// The trace page, and the section that the focus and design pages show.
struct TraceFigure {
    std::string title;      // first line, bold
    std::string subtitle;   // under it; lines separated by '\n'
    std::string x_label;    // under the horizontal axis
    std::string y_label;    // beside the vertical axis
    std::string value_label; // above the colour bar
    // The window shown, in data coordinates.
    double x_min = 0, x_max = 1, y_min = 0, y_max = 1;
    std::vector<std::vector<PlotPoint>> outlines; // closed polygons
    // Coloured inside the outlines; a grid of one value is one flat colour,
    // labelled with the value.
    SampledGrid grid;
    std::vector<Polyline> lines; // clipped to the window
    // The kinds of line, the most important first: drawn last, so on top,
    // and listed first.  The legend lists the labelled styles that lines
    // use, when there are two or more of them to tell apart.  A line whose
    // style is not in the list is drawn in the default LineStyle.
    std::vector<LineStyle> styles;
};

// Writes the figure to out (text; the colour map is embedded as a PNG).
void write_trace_svg(std::ostream &out, const TraceFigure &figure);

// The viridis colour at t in [0, 1] (clamped), as 8-bit sRGB.
std::array<unsigned char, 3> viridis(double t);

// 10^e, and the e with 10^e <= x < 10^(e+1) for a finite x > 0, by
// multiplications and one division only: libm's pow and log10 differ in
// their last bit between the C libraries, and a tick that moves by an ulp
// changes a picture's bytes from one target to another.
double ten_to(int e);
int decade_of(double x);

// Tick positions for [lo, hi]: multiples of 1, 2 or 5 times a power of
// ten, about `target` of them; and the decimals that print them exactly.
struct Ticks {
    std::vector<double> values;
    int decimals = 0;
};
Ticks nice_ticks(double lo, double hi, int target);

} // namespace grin

#endif
