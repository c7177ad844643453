// svg_design.cpp -- the design's page: two plots side by side over the
// section of the result.
#include "svg_design.h"

#include <algorithm>
#include <cmath>

#include "svg_plot.h"
#include "svg_section.h"
#include "svg_text.h"

namespace grin {

namespace {

using namespace svg;

constexpr double page_width = 960;
constexpr double margin_left = 76;
constexpr double plot_width = 360;
constexpr double plot_height = 240;
constexpr double plot_gap = 130;        // the second plot's tick labels and y label
constexpr double plot_title_room = 32;
// In pixels, like the rest. The upper row ends at 76 + 360 + 130 + 360 = 926 of the 960, and the
// section's width limit ends at 76 + 756 = 832, which leaves room for the colour bar.
constexpr double section_width = 756;
constexpr double section_height = 360;

// The window around the values, widened by a twentieth each side (and
// around a single value by a little of itself).
void fit_window(const std::vector<double> &v, double &lo, double &hi)
{
    lo = *std::min_element(v.begin(), v.end());
    hi = *std::max_element(v.begin(), v.end());
    // Values from 1.5 to 1.6 get 0.005 on each side. A single 1.5 gets 0.015 and a single 0 gets
    // 0.01, so the window never collapses to zero height.
    const double pad = hi > lo ? (hi - lo) / 20 : std::max(std::fabs(lo), 1.0) * 0.01;
    lo -= pad;
    hi += pad;
}

PlotFrame profile_frame(const DesignFigure &f, double top)
{
    PlotFrame p{margin_left, top, plot_width, plot_height};
    std::vector<double> r, n;
    for (const auto *curve : {&f.start_profile, &f.result_profile})
        for (const PlotPoint &q : *curve) {
            r.push_back(q.x);
            n.push_back(q.y);
        }
    // The limits join the values before the window is fitted, so the padding leaves a strip beyond
    // each for write_limits to shade. With curves inside a range of 1.5 to 1.7 the window is 1.49
    // to 1.71, and each strip is 0.01 high.
    if (f.has_range) {
        n.push_back(f.index_min);
        n.push_back(f.index_max);
    }
    p.x_min = *std::min_element(r.begin(), r.end());
    p.x_max = *std::max_element(r.begin(), r.end());
    // Points all at one radius would give a window without width, and so no horizontal scale.
    if (!(p.x_max > p.x_min))
        p.x_max = p.x_min + 1;
    fit_window(n, p.y_min, p.y_max);
    return p;
}

PlotFrame merit_frame(const DesignFigure &f, double top)
{
    PlotFrame p{margin_left + plot_width + plot_gap, top, plot_width, plot_height};
    std::vector<double> y;
    for (const PlotPoint &q : f.merit)
        y.push_back(q.y);
    p.x_min = 0;
    // The last point's x is taken as the largest, so merit has to be in iteration order. The floor
    // of 1 keeps a width when only iteration 0 is there.
    p.x_max = std::max(1.0, f.merit.empty() ? 1.0 : f.merit.back().x);
    fit_window(y, p.y_min, p.y_max);
    return p;
}

// Grey where the index may not go: below MIN and above MAX.
void write_limits(std::ostream &out, const PlotFrame &p, const DesignFigure &f)
{
    if (!f.has_range)
        return;
    // Both ends are clamped to the window, and a band left without height is dropped. SVG's y runs
    // downwards, so the upper value b gives the rectangle's top edge, and the height is p.y(a) -
    // p.y(b).
    const auto band = [&](double from, double to) {
        const double a = std::clamp(from, p.y_min, p.y_max), b = std::clamp(to, p.y_min, p.y_max);
        if (b <= a)
            return;
        out << "<rect x=\"" << px(p.left) << "\" y=\"" << px(p.y(b)) << "\" width=\"" << px(p.width)
            << "\" height=\"" << px(p.y(a) - p.y(b)) << "\" fill=\"#8a8a8a\" fill-opacity=\"0.28\"/>\n";
    };
    band(p.y_min, f.index_min);
    band(f.index_max, p.y_max);
}

} // namespace

void write_design_svg(std::ostream &out, const DesignFigure &f)
{
    const double top = title_height(f.title, f.subtitle) + plot_title_room;
    const PlotFrame profile = profile_frame(f, top), merit = merit_frame(f, top);
    const PlotTicks profile_ticks = plot_ticks(profile, 4, 4), merit_ticks = plot_ticks(merit, 4, 4);
    // The 70 pixels clear the tick labels, the axis label and the legend, which is given a place
    // 56 below the plot; the rest is for a title's height.
    const double section_top = profile.bottom() + 70 + plot_title_room;
    const SectionLayout section = section_layout(f.section, margin_left, section_top, section_width, section_height);
    // The section is laid out before the page is opened because its right edge and colour bar can
    // widen the page, and its bottom sets the height.
    const double width = std::max(page_width, section.plot.right() + colour_bar_margin);
    const double height = section.bottom + 24;

    const LineStyle start{"#7a7a7a", 1.5, "5 4", "start"};
    const LineStyle result{"#1f5fbf", 2, "", "result"};
    const LineStyle steps{"#c0392b", 1.5, "", ""};

    write_page_start(out, width, height, f.title);
    out << "<defs>\n";
    // These ids are what the url(#profile) and url(#merit) references below name. The "section-"
    // prefix keeps the section's own ids apart from them, and has to be the same in each call that
    // takes it.
    write_clip_rect(out, "profile", profile);
    write_clip_rect(out, "merit", merit);
    write_section_defs(out, f.section, section, "section-");
    out << "</defs>\n";

    // SVG paints in document order: the grey bands lie under the curves, the result over the
    // dashed start, and the frame, outside the clipped group, over them all.
    write_plot_background(out, profile, profile_ticks);
    out << "<g clip-path=\"url(#profile)\">\n";
    write_limits(out, profile, f);
    write_polyline(out, profile, f.start_profile, start);
    write_polyline(out, profile, f.result_profile, result);
    out << "</g>\n";
    write_plot_frame(out, profile, profile_ticks, "r, distance from the profile's centre (mm)", "n");
    write_panel_title(out, profile, f.has_range ? "Index profile (grey: outside the range)" : "Index profile");
    write_legend(out, legend_rows({start, result}, {profile.left, profile.right(), profile.top + 18, profile.left,
                                                    profile.right(), profile.bottom() + 56}));

    write_plot_background(out, merit, merit_ticks);
    out << "<g clip-path=\"url(#merit)\">\n";
    write_polyline(out, merit, f.merit, steps);
    out << "</g>\n";
    write_plot_frame(out, merit, merit_ticks, "iteration", f.merit_label);
    write_panel_title(out, merit, "Merit by iteration (the winning start)");

    // The same sequence as in write_trace_svg: the map first, then the outlines and rays on it,
    // then the frame.
    write_plot_background(out, section.plot, section.ticks);
    write_index_map(out, f.section, section, "section-");
    write_outlines(out, f.section, section);
    write_lines(out, f.section, section, "section-");
    write_plot_frame(out, section.plot, section.ticks, f.section.x_label, f.section.y_label);
    write_colour_bar(out, f.section, section, "section-");
    write_legend(out, section.legend);

    write_title(out, f.title, f.subtitle, margin_left, width);
    write_page_end(out);
}

} // namespace grin
