// svg_tolerance.cpp -- the sensitivity bars over the histogram of the
// trials: a layout, then one function per panel.
#include "svg_tolerance.h"

#include <algorithm>
#include <cmath>

#include "svg.h"
#include "svg_plot.h"
#include "svg_text.h"

namespace grin {

namespace {

using namespace svg;

constexpr double page_width = 960, margin_left = 170, margin_right = 40;
constexpr double bar_row = 34;     // pixels per toleranced parameter
constexpr double panel_gap = 110;  // between the panels: axis labels, the next title
constexpr double histogram_height = 300;
constexpr const char *minus_colour = "#1f6fc5";
constexpr const char *plus_colour = "#ff5533";
constexpr const char *count_colour = "#5a8f3a";
constexpr const char *limit_colour = "#1d1d1d";

// Pixel areas and value ranges of both panels, worked out before anything is written because the
// page's start already needs the full height.
struct Layout {
    PlotFrame bars, histogram;
    double height;
};

// The window of a set of values with 0 in it, a little wider.
void widen(double &lo, double &hi)
{
    // A single value, or none but the starting 0, would give a window of zero width to divide by:
    // 0 becomes -1 to 1, and 5 becomes 4.5 to 5.5.
    if (!(hi > lo)) {
        const double pad = lo == 0 ? 1 : std::fabs(lo) * 0.1;
        lo -= pad, hi += pad;
        return;
    }
    // 6% at each end: 0 to 1 becomes -0.06 to 1.06.
    const double pad = 0.06 * (hi - lo);
    lo -= pad, hi += pad;
}

Layout layout(const ToleranceFigure &f)
{
    Layout l;
    const double top = title_height(f.title, f.subtitle) + 40;
    const double right = page_width - margin_right;
    // Starting both at 0 keeps 0 in the window even when all changes have one sign; write_bar()
    // draws from there.
    double lo = 0, hi = 0;
    for (const SensitivityBar &b : f.bars)
        for (const double v : {b.minus, b.plus})
            if (std::isfinite(v))
                lo = std::min(lo, v), hi = std::max(hi, v);
    widen(lo, hi);
    // With no bars, one empty row keeps the panel's height and y range above zero.
    const double rows = std::max(1.0, static_cast<double>(f.bars.size()));
    l.bars = {margin_left, top, right - margin_left, rows * bar_row, lo, hi, 0, rows};

    // Inverted on purpose: the first finite value replaces both, and if none comes vhi stays below
    // vlo, which the check after the loops turns into 0 to 1.
    double vlo = HUGE_VAL, vhi = -HUGE_VAL;
    for (const double v : f.values)
        if (std::isfinite(v))
            vlo = std::min(vlo, v), vhi = std::max(vhi, v);
    // The limits widen the window too, so a limit that all trials meet or miss is still drawn.
    for (const double v : f.limit_lines)
        if (std::isfinite(v))
            vlo = std::min(vlo, v), vhi = std::max(vhi, v);
    if (!(vhi >= vlo))
        vlo = 0, vhi = 1;
    widen(vlo, vhi);
    // Placed from the bottom of the bars, so l.bars must be filled first. The y range of 0 to 1 is
    // provisional: write_histogram() sets its top from the counts.
    l.histogram = {margin_left, l.bars.bottom() + panel_gap, right - margin_left, histogram_height, vlo, vhi, 0, 1};
    l.height = l.histogram.bottom() + 70;
    return l;
}

void write_bar(std::ostream &out, const PlotFrame &p, double value, double y_centre, double height,
               const char *colour)
{
    if (!std::isfinite(value))
        return;
    // A negative change runs left from zero; taking the smaller x and the absolute width keeps the
    // rectangle's width positive. A change of 0 still shows as a sliver of half a pixel.
    const double x0 = p.x(0), x1 = p.x(value);
    out << "<rect x=\"" << px(std::min(x0, x1)) << "\" y=\"" << px(y_centre - height / 2) << "\" width=\""
        << px(std::max(0.5, std::fabs(x1 - x0))) << "\" height=\"" << px(height) << "\" fill=\"" << colour
        << "\"/>\n";
}

void write_sensitivity(std::ostream &out, const ToleranceFigure &f, const Layout &l)
{
    const PlotFrame &p = l.bars;
    PlotTicks ticks = plot_ticks(p, 0, 1);
    ticks.y.values.clear(); // the rows are named instead
    write_plot_background(out, p, ticks);
    for (std::size_t k = 0; k < f.bars.size(); ++k) {
        const SensitivityBar &b = f.bars[k];
        const double y = p.top + (static_cast<double>(k) + 0.5) * bar_row;
        write_bar(out, p, b.minus, y - 6, 11, minus_colour);
        write_bar(out, p, b.plus, y + 6, 11, plus_colour);
        out << "<text x=\"" << px(p.left - 10) << "\" y=\"" << px(y + 4)
            << "\" font-size=\"12\" text-anchor=\"end\" fill=\"#1d1d1d\">" << escape(b.label) << "</text>\n";
        if (!std::isfinite(b.minus) || !std::isfinite(b.plus))
            out << "<text x=\"" << px(p.x(0) + 4) << "\" y=\"" << px(y + 4)
                << "\" font-size=\"11\" fill=\"#333333\">an end has no figures</text>\n";
    }
    // Written after the bars, since SVG paints in document order and the zero line should lie over
    // their ends.
    out << "<line x1=\"" << px(p.x(0)) << "\" y1=\"" << px(p.top) << "\" x2=\"" << px(p.x(0)) << "\" y2=\""
        << px(p.bottom()) << "\" stroke=\"#8a8a86\" stroke-width=\"1\"/>\n";
    write_plot_frame(out, p, ticks, "change of the " + f.unit + " from the nominal part", "", 60);
    write_panel_title(out, p, "Sensitivity: each tolerance alone");
    const std::vector<LineStyle> styles = {{minus_colour, 8, "", "at -D"}, {plus_colour, 8, "", "at +D"}};
    write_legend(out, legend_rows(styles, {p.left + 300, p.right(), p.top - 12, p.left, p.right(), p.top - 12}));
}

// Bins of equal width over the frame: about the square root of the count,
// 10 to 60.
std::vector<int> bin_counts(const std::vector<double> &values, const PlotFrame &p, int bins)
{
    std::vector<int> counts(bins, 0);
    for (const double v : values)
        if (std::isfinite(v)) {
            // A value on an inner edge counts in the bin to its right. One at x_max gives k =
            // bins, which the clamp puts in the last bin; bins must be at least 1.
            const int k = static_cast<int>((v - p.x_min) / (p.x_max - p.x_min) * bins);
            ++counts[std::clamp(k, 0, bins - 1)];
        }
    return counts;
}

void write_histogram(std::ostream &out, const ToleranceFigure &f, const Layout &l)
{
    PlotFrame p = l.histogram;
    // 1000 trials give 31 bins; trials without figures count towards this number too.
    int bins = std::clamp(static_cast<int>(std::sqrt(double(f.values.size()))), 10, 60);
    // The bins moved so that the (first) limit is an edge of two of them:
    // no bin holds parts on both sides of it.
    const double width_of_bin = (p.x_max - p.x_min) / bins;
    // A NaN limit fails these comparisons and leaves the bins as they were.
    if (!f.limit_lines.empty() && f.limit_lines[0] > p.x_min && f.limit_lines[0] < p.x_max) {
        const double edge = f.limit_lines[0];
        // Moves the left end out by less than a bin, to a whole number of bins from the limit. For
        // a window of 0 to 10 with 10 bins and a limit at 3.4, x_min becomes -0.6, bins 11 and
        // x_max 10.4.
        p.x_min = edge - std::ceil((edge - p.x_min) / width_of_bin) * width_of_bin;
        // The 1e-9 keeps a rounding error from adding an empty bin when the width is already a
        // whole number of bins.
        bins = static_cast<int>(std::ceil((p.x_max - p.x_min) / width_of_bin - 1e-9));
        p.x_max = p.x_min + bins * width_of_bin;
    }
    const std::vector<int> counts = bin_counts(f.values, p, bins);
    const int most = std::max(1, *std::max_element(counts.begin(), counts.end()));
    // Must precede plot_ticks() and p.y(), which work from this range; the 8% leaves air above the
    // tallest bar.
    p.y_max = most * 1.08;
    const PlotTicks ticks = plot_ticks(p, 0, 4);
    write_plot_background(out, p, ticks);
    const double width = p.width / bins;
    for (int k = 0; k < bins; ++k)
        if (counts[k] > 0)
            out << "<rect x=\"" << px(p.left + k * width + 0.5) << "\" y=\"" << px(p.y(counts[k])) << "\" width=\""
                << px(std::max(0.5, width - 1)) << "\" height=\"" << px(p.bottom() - p.y(counts[k]))
                << "\" fill=\"" << count_colour << "\"/>\n";
    for (const double x : f.limit_lines)
        if (x >= p.x_min && x <= p.x_max)
            out << "<line x1=\"" << px(p.x(x)) << "\" y1=\"" << px(p.top) << "\" x2=\"" << px(p.x(x))
                << "\" y2=\"" << px(p.bottom()) << "\" stroke=\"" << limit_colour
                << "\" stroke-width=\"1.6\" stroke-dasharray=\"6 4\"/>\n";
    write_plot_frame(out, p, ticks, f.unit, "trials", 60);
    write_panel_title(out, p, "The trials' " + f.unit + ", limit dashed");
    out << "<text x=\"" << px(p.right()) << "\" y=\"" << px(p.top - 12)
        << "\" font-size=\"13\" text-anchor=\"end\" fill=\"#1d1d1d\">" << escape(f.yield) << "</text>\n";
}

} // namespace

// Both panels draw from the one layout, so their places agree with the page height given at the
// start.
void write_tolerance_svg(std::ostream &out, const ToleranceFigure &f)
{
    const Layout l = layout(f);
    write_page_start(out, page_width, l.height, f.title);
    write_sensitivity(out, f, l);
    write_histogram(out, f, l);
    write_title(out, f.title, f.subtitle, 40, page_width);
    write_page_end(out);
}

} // namespace grin
