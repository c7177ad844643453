// svg_focus.cpp -- the focus page: the section with the axis and its marks
// on top, and under it three plots side by side: the longitudinal
// spherical aberration, the transverse ray fan and the spot at best focus.
// A layout computed once, then one function per layer.
#include "svg_focus.h"

#include <algorithm>
#include <cmath>

#include "svg_plot.h"
#include "svg_section.h"
#include "svg_text.h"

namespace grin {

namespace {

using namespace svg;

// ---- Page layout, in pixels ---------------------------------------------------

constexpr double page_width = 960;
constexpr double margin_left = 76;
constexpr double section_width = 756;   // the colour bar takes the rest
constexpr double section_height = 400;  // at most
constexpr double mark_row = 15;         // one row of mark labels over the section
constexpr double panel_width = 226;
constexpr double panel_gap = 92;        // room for the next panel's tick labels and y label
constexpr double panel_title_room = 32; // over each panel

// The spot's notes (its RMS radius, the plane) under its x label, where
// they cover no dot.
constexpr int spot_note_rows = 2;
constexpr double spot_note_leading = 15;

constexpr const char *curve_colour = "#ff5533";
constexpr const char *mark_colour = "#1d1d1d";

// A mark's label over the section: its text, where it is centred, its row
// (0 nearest the plot).
struct MarkLabel {
    std::string text;
    double x;
    int row;
};

struct FocusLayout {
    SectionLayout section;
    std::vector<MarkLabel> marks;
    PlotFrame lsa, fan, spot;
    PlotTicks lsa_ticks, fan_ticks, spot_ticks;
    // With several fields or wavelengths: the field curvature and the
    // chromatic focal shift in a row, then the fields' spots, a grid of
    // small plots at one scale.
    bool curvature_shown = false, shift_shown = false;
    PlotFrame curvature, shift;
    PlotTicks curvature_ticks;
    std::vector<PlotFrame> field_spots;
    PlotTicks field_spot_ticks;
    double width, height;
};

// The fields' spots: this many to a row, small squares.
constexpr int spots_per_row = 4;
constexpr double small_panel = 150;
constexpr double small_gap = (section_width + 104 - spots_per_row * small_panel) / (spots_per_row - 1);
constexpr double small_row = small_panel + 32 + 50; // title room, the plot, its x label

// Marks at the same place (within 3 pixels) share one label; labels that
// would overlap go a row further up.
std::vector<MarkLabel> mark_labels(const std::vector<AxisMark> &marks, const PlotFrame &p)
{
    std::vector<AxisMark> sorted;
    for (const AxisMark &m : marks)
        if (m.z >= p.x_min && m.z <= p.x_max)
            sorted.push_back(m);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const AxisMark &a, const AxisMark &b) { return a.z < b.z; });
    std::vector<MarkLabel> labels;
    for (const AxisMark &m : sorted) {
        if (!labels.empty() && p.x(m.z) - labels.back().x < 3)
            labels.back().text += ", " + m.label;
        else
            labels.push_back({m.label, p.x(m.z), 0});
    }
    std::vector<double> row_end; // right end of the last label in each row
    for (MarkLabel &l : labels) {
        const double half = 0.5 * text_width(l.text, 11, 0.58);
        int row = 0;
        while (row < static_cast<int>(row_end.size()) && l.x - half < row_end[std::size_t(row)] + 8)
            ++row;
        if (row == static_cast<int>(row_end.size()))
            row_end.push_back(0);
        row_end[std::size_t(row)] = l.x + half;
        l.row = row;
    }
    return labels;
}

// The three plots side by side under the section, each a square.
PlotFrame panel_frame(int i, double top)
{
    PlotFrame p;
    p.left = margin_left + i * (panel_width + panel_gap);
    p.top = top;
    p.width = p.height = panel_width;
    return p;
}

// Heights from the axis up against the aberration, zero included (or the
// axis crossings, where there is no paraxial focus).
void fit_lsa(PlotFrame &p, const std::vector<PlotPoint> &lsa, bool is_crossing)
{
    std::vector<double> xs, ys;
    for (const PlotPoint &q : lsa) {
        xs.push_back(q.x);
        ys.push_back(q.y);
    }
    // Axis crossings (no paraxial focus to measure from) need not take in 0.
    padded_range(xs, !is_crossing, p.x_min, p.x_max);
    padded_range(ys, true, p.y_min, p.y_max);
    p.y_min = 0; // heights start at the axis
}

// The ray fan symmetric about both zeros.
void fit_fan(PlotFrame &p, const std::vector<PlotPoint> &fan)
{
    std::vector<double> xs, ys;
    for (const PlotPoint &q : fan) {
        xs.push_back(std::fabs(q.x));
        xs.push_back(-std::fabs(q.x));
        ys.push_back(std::fabs(q.y));
        ys.push_back(-std::fabs(q.y));
    }
    padded_range(xs, true, p.x_min, p.x_max);
    padded_range(ys, true, p.y_min, p.y_max);
}

// The spot at equal scale, centred on the centroid, its circle inside.
void fit_spot(PlotFrame &p, const std::vector<PlotPoint> &spot, double rms)
{
    double r = rms;
    for (const PlotPoint &q : spot)
        r = std::max({r, std::fabs(q.x), std::fabs(q.y)});
    r = r > 0 ? 1.15 * r : 1e-6;
    p.x_min = p.y_min = -r;
    p.x_max = p.y_max = r;
}

// Field angle across (0 included), focus z up, the image plane inside.
void fit_curvature(PlotFrame &p, const FieldCurvature &c)
{
    std::vector<double> xs, ys;
    for (const std::vector<PlotPoint> *curve : {&c.tangential, &c.sagittal})
        for (const PlotPoint &q : *curve) {
            xs.push_back(q.x);
            ys.push_back(q.y);
        }
    if (c.has_plane)
        ys.push_back(c.image_plane);
    padded_range(xs, true, p.x_min, p.x_max);
    padded_range(ys, false, p.y_min, p.y_max);
}

// Below the three panels: the row of field curvature and focal shift,
// then the grid of the fields' spots, all at the largest one's scale.
void lay_out_fields_and_colour(FocusLayout &l, const FocusFigure &f)
{
    const FieldCurvature &c = f.fields;
    l.curvature_shown = !c.tangential.empty() || !c.sagittal.empty() || !c.spots.empty();
    l.shift_shown = !f.colour.empty();
    if (!l.curvature_shown && !l.shift_shown)
        return;
    double top = l.height + panel_title_room - 20;
    int slot = 0;
    if (l.curvature_shown) {
        l.curvature = panel_frame(slot++, top);
        fit_curvature(l.curvature, f.fields);
        l.curvature_ticks = plot_ticks(l.curvature, 4, 4);
    }
    if (l.shift_shown) {
        l.shift = panel_frame(slot, top);
        fit_focal_shift(l.shift, f.colour);
    }
    top += panel_width + 74 + 24 + panel_title_room;
    double r = 0;
    for (const FieldSpot &s : f.fields.spots) {
        r = std::max(r, s.rms);
        for (const PlotPoint &q : s.points)
            r = std::max({r, std::fabs(q.x), std::fabs(q.y)});
    }
    r = r > 0 ? 1.15 * r : 1e-6;
    const std::size_t n = f.fields.spots.size();
    for (std::size_t i = 0; i < n; ++i) {
        PlotFrame p;
        p.left = margin_left + static_cast<double>(i % spots_per_row) * (small_panel + small_gap);
        p.top = top + static_cast<double>(i / spots_per_row) * small_row;
        p.width = p.height = small_panel;
        p.x_min = p.y_min = -r;
        p.x_max = p.y_max = r;
        l.field_spots.push_back(p);
    }
    if (n > 0) {
        l.field_spot_ticks = plot_ticks(l.field_spots[0], 3, 3);
        top += static_cast<double>((n + spots_per_row - 1) / spots_per_row) * small_row;
    }
    l.height = top - panel_title_room + 10;
}

FocusLayout focus_layout(const FocusFigure &f)
{
    FocusLayout l;
    // The mark labels' rows depend on the section's scale, which does not
    // depend on them: lay the section out once to count the rows, then
    // at its place.
    const double title = title_height(f.section.title, f.section.subtitle);
    const SectionLayout trial = section_layout(f.section, margin_left, title, section_width, section_height);
    l.marks = mark_labels(f.marks, trial.plot);
    int rows = 0;
    for (const MarkLabel &m : l.marks)
        rows = std::max(rows, m.row + 1);
    l.section = section_layout(f.section, margin_left, title + rows * mark_row, section_width,
                               section_height);

    const double top = l.section.bottom + panel_title_room;
    l.lsa = panel_frame(0, top);
    fit_lsa(l.lsa, f.lsa, f.lsa_is_crossing);
    l.fan = panel_frame(1, top);
    fit_fan(l.fan, f.ray_fan);
    l.spot = panel_frame(2, top);
    fit_spot(l.spot, f.spot, f.spot_rms);
    l.lsa_ticks = plot_ticks(l.lsa, 4, 4);
    l.fan_ticks = plot_ticks(l.fan, 4, 4);
    l.spot_ticks = plot_ticks(l.spot, 4, 4);
    l.width = std::max(page_width, l.section.plot.right() + colour_bar_margin);
    l.height = top + panel_width + 74 + spot_note_rows * spot_note_leading;
    lay_out_fields_and_colour(l, f);
    return l;
}

// ---- Layers -----------------------------------------------------------------------

// The optical axis across the section, dash-dotted.
void write_axis(std::ostream &out, const PlotFrame &p)
{
    if (p.y_min > 0 || p.y_max < 0)
        return;
    out << "<line x1=\"" << px(p.left) << "\" y1=\"" << px(p.y(0)) << "\" x2=\"" << px(p.right())
        << "\" y2=\"" << px(p.y(0))
        << "\" stroke=\"#555555\" stroke-width=\"0.9\" stroke-dasharray=\"9 3 2 3\"/>\n";
}

// Each mark: a dotted line across the section, a small diamond on the
// axis, and its label over the plot.
void write_marks(std::ostream &out, const FocusFigure &f, const FocusLayout &l)
{
    const PlotFrame &p = l.section.plot;
    const double axis_y = std::clamp(p.y(0), p.top, p.bottom());
    for (const AxisMark &m : f.marks) {
        if (!(m.z >= p.x_min && m.z <= p.x_max))
            continue;
        const double x = p.x(m.z);
        out << "<line x1=\"" << px(x) << "\" y1=\"" << px(p.top) << "\" x2=\"" << px(x) << "\" y2=\""
            << px(p.bottom()) << "\" stroke=\"" << mark_colour
            << "\" stroke-width=\"0.9\" stroke-dasharray=\"2 3\" opacity=\"0.75\"/>\n";
        out << "<path d=\"M" << px(x) << ',' << px(axis_y - 4) << "l4,4l-4,4l-4,-4z\" fill=\"#ffffff\" stroke=\""
            << mark_colour << "\" stroke-width=\"1.2\"/>\n";
    }
    for (const MarkLabel &m : l.marks)
        out << "<text x=\"" << px(m.x) << "\" y=\"" << px(p.top - 5 - m.row * mark_row)
            << "\" font-size=\"11\" text-anchor=\"middle\" fill=\"#333333\">" << escape(m.text)
            << "</text>\n";
}

// A line at x = 0 or y = 0 through the panel, for the reference.
void write_zero_lines(std::ostream &out, const PlotFrame &p, bool vertical, bool horizontal)
{
    if (vertical && p.x_min < 0 && p.x_max > 0)
        out << "<line x1=\"" << px(p.x(0)) << "\" y1=\"" << px(p.top) << "\" x2=\"" << px(p.x(0))
            << "\" y2=\"" << px(p.bottom()) << "\" stroke=\"#777777\" stroke-width=\"1\"/>\n";
    if (horizontal && p.y_min < 0 && p.y_max > 0)
        out << "<line x1=\"" << px(p.left) << "\" y1=\"" << px(p.y(0)) << "\" x2=\"" << px(p.right())
            << "\" y2=\"" << px(p.y(0)) << "\" stroke=\"#777777\" stroke-width=\"1\"/>\n";
}

// A curve through the points with a dot on each, in its style.
void write_curve(std::ostream &out, const PlotFrame &p, const std::vector<PlotPoint> &points,
                 const std::string &id, const LineStyle &style)
{
    out << "<g clip-path=\"url(#" << id << ")\" stroke-linejoin=\"round\">\n";
    if (points.size() >= 2)
        write_polyline(out, p, points, style);
    for (const PlotPoint &q : points)
        out << "<circle cx=\"" << px(p.x(q.x)) << "\" cy=\"" << px(p.y(q.y))
            << "\" r=\"2.2\" fill=\"" << escape(style.colour) << "\"/>\n";
    out << "</g>\n";
}

void write_curve(std::ostream &out, const PlotFrame &p, const std::vector<PlotPoint> &points,
                 const std::string &id)
{
    LineStyle style;
    style.colour = curve_colour;
    write_curve(out, p, points, id, style);
}

// Without a paraxial focus (a kink at the profile's centre), the rays'
// axis crossings themselves.
void write_lsa(std::ostream &out, const FocusFigure &f, const FocusLayout &l)
{
    write_plot_background(out, l.lsa, l.lsa_ticks);
    if (!f.lsa_is_crossing)
        write_zero_lines(out, l.lsa, true, false);
    write_curve(out, l.lsa, f.lsa, "lsa");
    write_plot_frame(out, l.lsa, l.lsa_ticks,
                     f.lsa_is_crossing ? "axis crossing z (mm)" : "crossing \u2212 paraxial focus (mm)", "ray height (mm)",
                     52);
    write_panel_title(out, l.lsa,
                      f.lsa_is_crossing ? "Axis crossings (no paraxial focus)" : "Longitudinal spherical aberration");
}

void write_fan(std::ostream &out, const FocusFigure &f, const FocusLayout &l)
{
    write_plot_background(out, l.fan, l.fan_ticks);
    write_zero_lines(out, l.fan, true, true);
    write_curve(out, l.fan, f.ray_fan, "fan");
    write_plot_frame(out, l.fan, l.fan_ticks, "pupil height (mm)", "error at best focus (mm)", 52);
    write_panel_title(out, l.fan, "Transverse ray fan");
}

void write_spot(std::ostream &out, const FocusFigure &f, const FocusLayout &l)
{
    const PlotFrame &p = l.spot;
    write_plot_background(out, p, l.spot_ticks);
    write_zero_lines(out, p, true, true);
    out << "<g clip-path=\"url(#spot)\">\n";
    for (const PlotPoint &q : f.spot)
        out << "<circle cx=\"" << px(p.x(q.x)) << "\" cy=\"" << px(p.y(q.y)) << "\" r=\"1.6\" fill=\""
            << curve_colour << "\" fill-opacity=\"0.8\"/>\n";
    if (f.spot_rms > 0)
        out << "<circle cx=\"" << px(p.x(0)) << "\" cy=\"" << px(p.y(0)) << "\" r=\""
            << px(p.x(f.spot_rms) - p.x(0))
            << "\" fill=\"none\" stroke=\"#1f6fc5\" stroke-width=\"1.4\" stroke-dasharray=\"5 3\"/>\n";
    out << "</g>\n";
    write_plot_frame(out, p, l.spot_ticks, "x (mm)", "y (mm)", 52);
    write_panel_title(out, p, "Spot at best focus");
    // What the circle is, and where the plane is, under the x label.
    const double y0 = p.bottom() + 58;
    out << "<g font-size=\"11\" fill=\"#333333\">\n<text x=\"" << px(p.left) << "\" y=\"" << px(y0)
        << "\">dashed circle: RMS radius " << value_label(f.spot_rms, 4) << "</text>\n";
    if (!f.spot_label.empty())
        out << "<text x=\"" << px(p.left) << "\" y=\"" << px(y0 + spot_note_leading) << "\">"
            << escape(f.spot_label) << "</text>\n";
    out << "</g>\n";
}

// Tangential and sagittal foci against the field, the image plane across.
void write_curvature(std::ostream &out, const FocusFigure &f, const FocusLayout &l)
{
    const PlotFrame &p = l.curvature;
    write_plot_background(out, p, l.curvature_ticks);
    if (f.fields.has_plane && f.fields.image_plane >= p.y_min && f.fields.image_plane <= p.y_max)
        out << "<line x1=\"" << px(p.left) << "\" y1=\"" << px(p.y(f.fields.image_plane)) << "\" x2=\""
            << px(p.right()) << "\" y2=\"" << px(p.y(f.fields.image_plane)) << "\" stroke=\"" << mark_colour
            << "\" stroke-width=\"1.2\" stroke-dasharray=\"2 3\"/>\n";
    std::vector<LineStyle> styles(2);
    styles[0].colour = curve_colour;
    styles[0].label = "tangential";
    styles[1].colour = "#1f6fc5";
    styles[1].dashes = "5 3";
    styles[1].label = "sagittal";
    write_curve(out, p, f.fields.tangential, "curvature", styles[0]);
    write_curve(out, p, f.fields.sagittal, "curvature", styles[1]);
    write_plot_frame(out, p, l.curvature_ticks, "field (deg)", "focus z (mm)", 52);
    write_panel_title(out, p, "Field curvature");
    const double y0 = p.bottom() + 58;
    write_legend(out, legend_rows(styles, {p.left, p.right(), y0, p.left, p.right(), y0}));
    if (f.fields.has_plane)
        out << "<text x=\"" << px(p.left) << "\" y=\"" << px(y0 + spot_note_leading)
            << "\" font-size=\"11\" fill=\"#333333\">dotted: image plane z = "
            << value_label(f.fields.image_plane, 6) << "</text>\n";
}

// Each field's spot in the image plane about its centroid, at one scale.
void write_field_spots(std::ostream &out, const FocusFigure &f, const FocusLayout &l)
{
    for (std::size_t i = 0; i < l.field_spots.size(); ++i) {
        const PlotFrame &p = l.field_spots[i];
        const FieldSpot &s = f.fields.spots[i];
        write_plot_background(out, p, l.field_spot_ticks);
        write_zero_lines(out, p, true, true);
        out << "<g clip-path=\"url(#field-spot-" << i << ")\">\n";
        for (const PlotPoint &q : s.points)
            out << "<circle cx=\"" << px(p.x(q.x)) << "\" cy=\"" << px(p.y(q.y)) << "\" r=\"1.2\" fill=\""
                << curve_colour << "\" fill-opacity=\"0.8\"/>\n";
        out << "</g>\n";
        write_plot_frame(out, p, l.field_spot_ticks, "x (mm)", "y (mm)", 44);
        out << "<text x=\"" << px(p.left) << "\" y=\"" << px(p.top - 8)
            << "\" font-size=\"11\" font-weight=\"bold\" fill=\"#1d1d1d\">" << value_label(s.field_deg, 6)
            << "\u00b0 \u00b7 RMS " << value_label(s.rms, 3) << "</text>\n";
    }
    if (!l.field_spots.empty())
        out << "<text x=\"" << px(margin_left) << "\" y=\"" << px(l.field_spots[0].top - 26)
            << "\" font-size=\"13\" font-weight=\"bold\" fill=\"#1d1d1d\">"
            << "Spots in the image plane, each about its centroid, at one scale</text>\n";
}

} // namespace

void write_focus_svg(std::ostream &out, const FocusFigure &f)
{
    const FocusLayout l = focus_layout(f);
    const TraceFigure &s = f.section;
    write_page_start(out, l.width, l.height, s.title);
    out << "<defs>\n";
    write_section_defs(out, s, l.section, "section-");
    write_clip_rect(out, "lsa", l.lsa);
    write_clip_rect(out, "fan", l.fan);
    write_clip_rect(out, "spot", l.spot);
    if (l.curvature_shown)
        write_clip_rect(out, "curvature", l.curvature);
    if (l.shift_shown)
        write_clip_rect(out, "shift", l.shift);
    for (std::size_t i = 0; i < l.field_spots.size(); ++i)
        write_clip_rect(out, "field-spot-" + std::to_string(i), l.field_spots[i]);
    out << "</defs>\n";

    write_plot_background(out, l.section.plot, l.section.ticks);
    write_index_map(out, s, l.section, "section-");
    write_outlines(out, s, l.section);
    write_axis(out, l.section.plot);
    write_lines(out, s, l.section, "section-");
    write_marks(out, f, l);
    write_plot_frame(out, l.section.plot, l.section.ticks, s.x_label, s.y_label);
    write_colour_bar(out, s, l.section, "section-");
    write_legend(out, l.section.legend);

    write_lsa(out, f, l);
    write_fan(out, f, l);
    write_spot(out, f, l);
    if (l.curvature_shown)
        write_curvature(out, f, l);
    if (l.shift_shown) {
        write_focal_shift(out, l.shift, f.colour, "shift");
        write_panel_title(out, l.shift, "Chromatic focal shift");
    }
    write_field_spots(out, f, l);
    write_title(out, s.title, s.subtitle, margin_left, l.width);
    write_page_end(out);
}

} // namespace grin
