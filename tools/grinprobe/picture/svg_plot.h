// svg_plot.h -- the parts every SVG page here is made of: the document,
// its title block, and plots: a rectangle on the page showing a window of
// data coordinates, with grid lines, a frame, ticks and axis labels, lines
// in given styles and a legend of them.
#ifndef GRINPROBE_SVG_PLOT_H
#define GRINPROBE_SVG_PLOT_H

#include <ostream>
#include <string>
#include <vector>

#include "svg.h"

namespace grin::svg {

constexpr const char *font = "DejaVu Sans, Helvetica, Arial, sans-serif";
constexpr double subtitle_leading = 18; // pixels between subtitle lines

// ---- The page -------------------------------------------------------------------

// The XML declaration, the <svg> element of width x height pixels, white,
// and the document's <title>.
void write_page_start(std::ostream &out, double width, double height, const std::string &title);
void write_page_end(std::ostream &out);

// The subtitle's lines as drawn in `room` pixels: each line, all of them
// smaller when one would not fit, and one too long even at 11.5 px broken
// at its wide gaps (three spaces), then at its commas, then at any space,
// so that none is cut off; a line broken after a middle dot ends without it.
std::vector<std::string> subtitle_lines(const std::string &subtitle, double room);

// The title's lines in `room` pixels: one, or broken after its commas
// where it would not fit at 15 px, the least it shrinks to (never below
// the subtitle's 13).
std::vector<std::string> title_lines(const std::string &title, double room);

// The narrowest room a page gives its subtitle (960 wide, 100 from the
// left, 16 spare), which title_height lays out for.
constexpr double narrowest_title_room = 960 - 100 - 16;

// Height of the title block: the title's lines and the subtitle's.
double title_height(const std::string &title, const std::string &subtitle);

// The bold title from (left, 30) and the grey subtitle lines under it,
// smaller when they would not fit between left and page_width - 16, and
// broken as title_lines and subtitle_lines say.
void write_title(std::ostream &out, const std::string &title, const std::string &subtitle,
                 double left, double page_width);

// ---- A plot ---------------------------------------------------------------------

// A rectangle on the page in pixels, showing a window in data coordinates
// (x across, y up).
struct PlotFrame {
    double left = 0, top = 0, width = 1, height = 1;
    double x_min = 0, x_max = 1, y_min = 0, y_max = 1;

    double right() const { return left + width; }
    double bottom() const { return top + height; }
    double x(double v) const { return left + (v - x_min) * (width / (x_max - x_min)); }
    double y(double v) const { return top + (y_max - v) * (height / (y_max - y_min)); }
};

// [lo, hi] of the finite values, and of 0 with_zero, a tenth spare on
// each side; a span of nothing becomes a small one about it.
void padded_range(const std::vector<double> &values, bool with_zero, double &lo, double &hi);

// Ticks on both axes, about one every 90 pixels (at least 4 across, 3 up),
// or as many as asked for; fewer across where their labels would touch.
struct PlotTicks {
    Ticks x, y;
};
PlotTicks plot_ticks(const PlotFrame &frame, int across = 0, int up = 0);

// <clipPath id="id"> of the frame's rectangle, for inside <defs>.
void write_clip_rect(std::ostream &out, const std::string &id, const PlotFrame &frame);

// The plot's tinted area and grid lines at the ticks: under everything.
void write_plot_background(std::ostream &out, const PlotFrame &frame, const PlotTicks &ticks);

// Frame, ticks and their labels, the x label under the axis (its baseline
// at bottom + 40) and the y label rotated beside it, y_label_gap pixels
// left of the frame or further, clear of the tick labels: over everything.
void write_plot_frame(std::ostream &out, const PlotFrame &frame, const PlotTicks &ticks,
                      const std::string &x_label, const std::string &y_label,
                      double y_label_gap = 50);

// A panel's bold title over its frame's top-left corner.
void write_panel_title(std::ostream &out, const PlotFrame &frame, const std::string &title);

// The style of a line: its own, or the default when it has none.
const LineStyle &style_of(const std::vector<LineStyle> &styles, std::size_t index);

// One polyline in data coordinates, in its style, without fill.
void write_polyline(std::ostream &out, const PlotFrame &frame, const std::vector<PlotPoint> &points,
                    const LineStyle &style);

// ---- A legend -------------------------------------------------------------------

// One entry placed on the page: the sample line starts at x, the text's
// baseline is at y.
struct LegendEntry {
    LineStyle style;
    double x, y;
};

// Entries laid out in order, right-aligned: on the line with baseline
// `first_y` between `first_left` and `first_right`, if they all fit there;
// otherwise on rows of their own from `rows_y` down, 20 pixels apart,
// between `rows_left` and `rows_right`.
struct LegendPlaces {
    double first_left, first_right, first_y;
    double rows_left, rows_right, rows_y;
};
std::vector<LegendEntry> legend_rows(const std::vector<LineStyle> &styles, const LegendPlaces &at);

void write_legend(std::ostream &out, const std::vector<LegendEntry> &entries);

// The lowest of the legend's baselines and `above`.
double legend_bottom(const std::vector<LegendEntry> &entries, double above);

} // namespace grin::svg

#endif
