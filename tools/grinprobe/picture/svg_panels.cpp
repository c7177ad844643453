// svg_panels.cpp -- stacked panels on the page toolkit (svg_plot.h): a
// layout computed once, then per panel its background, curves, marks and
// frame, and the legend under the lowest one.
#include "svg_panels.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "svg_plot.h"
#include "svg_text.h"

namespace grin {

namespace {

using svg::px;

constexpr double page_width = 960;
constexpr double margin_left = 100;
constexpr double margin_right = 36;
constexpr double panel_gap = 14;
constexpr double y_label_gap = 64;

// A panel's vertical range, in units of `unit`, which the axis label names.
struct Scale {
    double lo, hi;
    double unit = 1;
    std::string unit_text;
};

Scale panel_scale(const PlotPanel &panel)
{
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    const auto take = [&](double v) {
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    };
    for (const PlotSeries &s : panel.series)
        for (const PlotPoint &p : s.points)
            take(p.y);
    for (const PlotMark &m : panel.marks)
        take(m.at.y);
    if (panel.zero_line)
        take(0);
    if (!(lo <= hi))
        lo = 0, hi = 1;
    // A single value gets a band around it; zero, a band of one.
    const double pad = hi > lo ? 0.07 * (hi - lo) : hi != 0 ? 1e-3 * std::fabs(hi) : 1;
    Scale s{lo - pad, hi + pad, 1, ""};
    const double big = std::max(std::fabs(s.lo), std::fabs(s.hi));
    if (big < 1e-2 || big >= 1e5) {
        const int exponent = decade_of(big);
        s.unit = ten_to(exponent);
        s.unit_text = " (\u00d7 " + svg::power_of_ten(exponent) + ")";
    }
    return s;
}

std::vector<PlotPoint> in_units(const std::vector<PlotPoint> &points, double unit)
{
    std::vector<PlotPoint> scaled;
    scaled.reserve(points.size());
    for (const PlotPoint &p : points)
        scaled.push_back({p.x, p.y / unit});
    return scaled;
}

struct Layout {
    std::vector<svg::PlotFrame> frames; // top first, y in each panel's unit
    std::vector<Scale> scales;
    svg::PlotTicks lowest_ticks;        // x ticks shared by every panel
    std::vector<svg::LegendEntry> legend;
    double height;
};

Layout layout(const PanelPlot &plot)
{
    Layout l;
    double top = svg::title_height(plot.title, plot.subtitle);
    for (const PlotPanel &panel : plot.panels) {
        const Scale s = panel_scale(panel);
        svg::PlotFrame f;
        f.left = margin_left;
        f.top = top;
        f.width = page_width - margin_left - margin_right;
        f.height = panel.height;
        f.x_min = plot.x_min;
        f.x_max = plot.x_max;
        f.y_min = s.lo / s.unit;
        f.y_max = s.hi / s.unit;
        l.frames.push_back(f);
        l.scales.push_back(s);
        top = f.bottom() + panel_gap;
    }
    const svg::PlotFrame &lowest = l.frames.back();
    l.lowest_ticks = svg::plot_ticks(lowest);

    // The legend beside the x label when it clears it, else under it.
    std::vector<LineStyle> labelled;
    for (const PlotPanel &panel : plot.panels)
        for (const PlotSeries &s : panel.series)
            if (!s.style.label.empty())
                labelled.push_back(s.style);
    const double label_end =
        0.5 * (lowest.left + lowest.right()) + 0.5 * svg::text_width(plot.x_label, 14, 0.6) + 24;
    l.legend = svg::legend_rows(labelled, {label_end, lowest.right(), lowest.bottom() + 40, lowest.left,
                                           lowest.right(), lowest.bottom() + 64});
    l.height = std::max(lowest.bottom() + 60, svg::legend_bottom(l.legend, 0) + 20);
    return l;
}

void write_dots(std::ostream &out, const svg::PlotFrame &f, const std::vector<PlotPoint> &points,
                const LineStyle &style)
{
    out << "<g fill=\"" << svg::escape(style.colour) << "\">\n";
    for (const PlotPoint &p : points)
        if (std::isfinite(p.x) && std::isfinite(p.y))
            out << "<circle cx=\"" << px(f.x(p.x)) << "\" cy=\"" << px(f.y(p.y)) << "\" r=\""
                << px(style.width) << "\"/>\n";
    out << "</g>\n";
}

// The curves clipped to the panel, in order, and the zero line under them.
void write_curves(std::ostream &out, const svg::PlotFrame &f, const PlotPanel &panel, double unit,
                  const std::string &clip)
{
    out << "<g clip-path=\"url(#" << clip << ")\">\n";
    if (panel.zero_line)
        out << "<line x1=\"" << px(f.left) << "\" y1=\"" << px(f.y(0)) << "\" x2=\"" << px(f.right())
            << "\" y2=\"" << px(f.y(0)) << "\" stroke=\"#8a8a86\" stroke-width=\"1\"/>\n";
    for (const PlotSeries &s : panel.series) {
        const std::vector<PlotPoint> points = in_units(s.points, unit);
        if (s.dots)
            write_dots(out, f, points, s.style);
        else if (points.size() >= 2)
            svg::write_polyline(out, f, points, s.style);
    }
    out << "</g>\n";
}

// A ring round each mark, its label beside it on the side with room.
void write_marks(std::ostream &out, const svg::PlotFrame &f, const std::vector<PlotMark> &marks, double unit)
{
    for (const PlotMark &m : marks) {
        if (!std::isfinite(m.at.x) || !std::isfinite(m.at.y))
            continue;
        const double x = f.x(m.at.x), y = f.y(m.at.y / unit);
        const bool label_left = x > 0.5 * (f.left + f.right());
        out << "<circle cx=\"" << px(x) << "\" cy=\"" << px(y)
            << "\" r=\"5.5\" fill=\"none\" stroke=\"#1d1d1d\" stroke-width=\"1.4\"/>\n"
            << "<text x=\"" << px(label_left ? x - 10 : x + 10) << "\" y=\"" << px(y < f.top + 16 ? y + 16 : y - 8)
            << "\" font-size=\"12\" fill=\"#1d1d1d\" text-anchor=\"" << (label_left ? "end" : "start")
            // A white halo keeps the label legible over a cloud of dots.
            << "\" stroke=\"#ffffff\" stroke-width=\"3\" paint-order=\"stroke\">"
            << svg::escape(m.label) << "</text>\n";
    }
}

} // namespace

void write_panel_svg(std::ostream &out, const PanelPlot &given)
{
    PanelPlot plot = given;
    if (plot.panels.empty())
        plot.panels.emplace_back();
    if (!(plot.x_max > plot.x_min)) {
        // One abscissa: a small window around it.
        const double pad = std::max(0.5, 0.05 * std::fabs(plot.x_min));
        plot.x_min -= pad;
        plot.x_max += pad;
    }
    const Layout l = layout(plot);

    svg::write_page_start(out, page_width, l.height, plot.title);
    out << "<defs>\n";
    for (std::size_t i = 0; i < l.frames.size(); ++i)
        svg::write_clip_rect(out, "panel" + std::to_string(i), l.frames[i]);
    out << "</defs>\n";
    for (std::size_t i = 0; i < l.frames.size(); ++i) {
        const svg::PlotFrame &f = l.frames[i];
        const bool lowest = i + 1 == l.frames.size();
        svg::PlotTicks ticks = svg::plot_ticks(f);
        ticks.x = l.lowest_ticks.x;
        svg::write_plot_background(out, f, ticks);
        write_curves(out, f, plot.panels[i], l.scales[i].unit, "panel" + std::to_string(i));
        write_marks(out, f, plot.panels[i].marks, l.scales[i].unit);
        // Tick labels across only under the lowest panel.
        if (!lowest)
            ticks.x.values.clear();
        svg::write_plot_frame(out, f, ticks, lowest ? plot.x_label : "",
                              plot.panels[i].y_label + l.scales[i].unit_text, y_label_gap);
    }
    svg::write_legend(out, l.legend);
    svg::write_title(out, plot.title, plot.subtitle, margin_left, page_width);
    svg::write_page_end(out);
}

} // namespace grin
