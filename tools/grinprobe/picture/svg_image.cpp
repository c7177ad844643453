// svg_image.cpp -- the image page: the PSF beside the MTF, the Zernike bars
// under them, the curves through focus at the foot.  A layout computed
// once, then one function per panel.
#include "svg_image.h"

#include <algorithm>
#include <cmath>

#include "png.h"
#include "svg_plot.h"
#include "svg_text.h"

namespace grin {

namespace {

using namespace svg;

// ---- Page layout, in pixels ---------------------------------------------------

constexpr double page_width = 960;
constexpr double margin_left = 84;
constexpr double margin_right = 30;
constexpr double psf_side = 330;        // the PSF's square plot
constexpr double bar_gap = 14;          // PSF to colour bar
constexpr double bar_width = 14;
constexpr double mtf_gap = 150;         // colour bar to the MTF's frame: its labels, the MTF's y label
constexpr double panel_title_room = 34; // over each panel
constexpr double axis_room = 58;        // tick labels and axis label under a plot
constexpr double zernike_height = 170;
constexpr double name_room = 150;       // the bars' slanted names
constexpr double focus_height = 100;    // each of the three plots through focus
constexpr double focus_gap = 10;

constexpr const char *tangential_colour = "#ff5533";
constexpr const char *sagittal_colour = "#1f6fc5";
constexpr const char *limit_colour = "#9a9a96";
constexpr const char *bar_colour = "#ff5533";
constexpr const char *negative_bar_colour = "#1f6fc5";
constexpr const char *mark_colour = "#1d1d1d";
constexpr const char *moving_bar_colour = "#b9b9b5"; // piston and tilt

struct ImageLayout {
    PlotFrame psf, mtf, zernike;
    bool colour_shown = false; // the polychromatic MTF and the focal shift
    PlotFrame poly_mtf, shift;
    PlotTicks poly_mtf_ticks;
    PlotFrame focus[3]; // Strehl ratio, RMS wavefront, RMS spot: top down
    PlotTicks psf_ticks, mtf_ticks, zernike_ticks, focus_ticks[3];
    double bar_x = 0;
    double height = 0;
};

// [0, the largest finite y] and a third more, which keeps the curve under
// the plot's name in its corner; a band of one for none.
double top_of(const std::vector<PlotPoint> &points)
{
    double hi = 0;
    for (const PlotPoint &p : points)
        if (std::isfinite(p.y))
            hi = std::max(hi, p.y);
    return hi > 0 ? 1.35 * hi : 1;
}

// The x range of the points, a band about a single one, [0, 1] for none.
void x_range(const std::vector<PlotPoint> &points, double &lo, double &hi)
{
    lo = HUGE_VAL;
    hi = -HUGE_VAL;
    for (const PlotPoint &p : points)
        if (std::isfinite(p.x)) {
            lo = std::min(lo, p.x);
            hi = std::max(hi, p.x);
        }
    if (lo > hi) {
        lo = 0;
        hi = 1;
    } else if (lo == hi) {
        const double pad = std::max(1e-6, 1e-3 * std::fabs(lo));
        lo -= pad;
        hi += pad;
    }
}

// The curve as polylines between its non-finite points.
void write_curve(std::ostream &out, const PlotFrame &p, const std::vector<PlotPoint> &points, const LineStyle &style)
{
    std::vector<PlotPoint> run;
    for (std::size_t k = 0; k <= points.size(); ++k) {
        if (k < points.size() && std::isfinite(points[k].x) && std::isfinite(points[k].y)) {
            run.push_back(points[k]);
            continue;
        }
        if (run.size() >= 2)
            write_polyline(out, p, run, style);
        run.clear();
    }
}

PlotFrame frame_at(double left, double top, double width, double height)
{
    PlotFrame f;
    f.left = left;
    f.top = top;
    f.width = width;
    f.height = height;
    return f;
}

// MTF panels: frequency from 0, modulation from 0 to a little over 1.
void fit_mtf(PlotFrame &p, const std::vector<PlotPoint> &limit, const std::vector<PlotPoint> &tangential)
{
    std::vector<PlotPoint> all = limit;
    all.insert(all.end(), tangential.begin(), tangential.end());
    x_range(all, p.x_min, p.x_max);
    p.x_min = 0;
    p.y_min = 0;
    p.y_max = 1.05;
}

// With several wavelengths: the polychromatic MTF and the focal shift in a
// row at the foot, the shift's legend under its x label.
void lay_out_colour(ImageLayout &l, const ImageFigure &f)
{
    l.colour_shown = !f.poly_mtf_tangential.empty() || !f.colour.empty();
    if (!l.colour_shown)
        return;
    const double top = l.height + panel_title_room + 8, gap = 110;
    const double width = (page_width - margin_right - margin_left - gap) / 2;
    l.poly_mtf = frame_at(margin_left, top, width, 240);
    fit_mtf(l.poly_mtf, f.poly_mtf_limit, f.poly_mtf_tangential);
    l.poly_mtf_ticks = plot_ticks(l.poly_mtf, 0, 5);
    l.shift = frame_at(margin_left + width + gap, top, width, 240);
    fit_focal_shift(l.shift, f.colour);
    l.height = l.shift.bottom() + 58 + 16;
}

ImageLayout image_layout(const ImageFigure &f)
{
    ImageLayout l;
    const double top = title_height(f.title, f.subtitle) + panel_title_room;
    const double right = page_width - margin_right;

    l.psf = frame_at(margin_left, top, psf_side, psf_side);
    l.psf.x_min = f.psf.x_min, l.psf.x_max = f.psf.x_max;
    l.psf.y_min = f.psf.y_min, l.psf.y_max = f.psf.y_max;
    if (!(l.psf.x_max > l.psf.x_min && l.psf.y_max > l.psf.y_min))
        l.psf.x_min = l.psf.y_min = -1, l.psf.x_max = l.psf.y_max = 1;
    l.bar_x = l.psf.right() + bar_gap;

    const double mtf_left = l.bar_x + bar_width + mtf_gap;
    l.mtf = frame_at(mtf_left, top, right - mtf_left, psf_side);
    fit_mtf(l.mtf, f.mtf_limit, f.mtf_tangential);

    l.zernike = frame_at(margin_left, l.psf.bottom() + axis_room + panel_title_room, right - margin_left,
                         zernike_height);
    l.zernike.x_min = 0.5;
    l.zernike.x_max = std::max<double>(1, static_cast<double>(f.zernike.size())) + 0.5;
    // The terms that blur the image set the scale; piston and tilt, which
    // only move it, are clipped to it.
    double lo = 0, hi = 0;
    for (const ZernikeBar &b : f.zernike)
        if (std::isfinite(b.waves) && !b.moves_only)
            lo = std::min(lo, b.waves), hi = std::max(hi, b.waves);
    const double pad = hi > lo ? 0.12 * (hi - lo) : 1;
    l.zernike.y_min = lo < 0 ? lo - pad : 0;
    l.zernike.y_max = hi > 0 || lo == hi ? hi + pad : 0;

    // The planes, and the marks beside them (a diffraction focus found
    // past the last plane) when they are within the planes' span again.
    double z_lo, z_hi;
    x_range(f.strehl, z_lo, z_hi);
    const double span = z_hi - z_lo;
    for (const FocusMarker &m : f.focus_marks)
        if (m.z > z_lo - span && m.z < z_hi + span) {
            z_lo = std::min(z_lo, m.z - 0.02 * span);
            z_hi = std::max(z_hi, m.z + 0.02 * span);
        }
    const std::vector<PlotPoint> *curves[3] = {&f.strehl, &f.rms_wavefront, &f.rms_spot_um};
    double y = l.zernike.bottom() + name_room + panel_title_room + 16;
    for (int k = 0; k < 3; ++k) {
        l.focus[k] = frame_at(margin_left, y, right - margin_left, focus_height);
        l.focus[k].x_min = z_lo;
        l.focus[k].x_max = z_hi;
        l.focus[k].y_min = 0;
        l.focus[k].y_max = k == 0 ? 1.3 : top_of(*curves[k]);
        y = l.focus[k].bottom() + focus_gap;
    }

    l.psf_ticks = plot_ticks(l.psf, 5, 5);
    l.mtf_ticks = plot_ticks(l.mtf, 0, 5);
    l.zernike_ticks = plot_ticks(l.zernike, 1, 4);
    l.zernike_ticks.x.values.clear();
    for (int k = 0; k < 3; ++k) {
        l.focus_ticks[k] = plot_ticks(l.focus[k], 0, 3);
        l.focus_ticks[k].x = plot_ticks(l.focus[2]).x;
    }
    l.height = l.focus[2].bottom() + axis_room + 8;
    lay_out_colour(l, f);
    return l;
}

// ---- Text ------------------------------------------------------------------------

void write_note(std::ostream &out, double x, double y, const std::string &note, const char *anchor,
                const char *colour = "#333333")
{
    if (!note.empty())
        out << "<text x=\"" << px(x) << "\" y=\"" << px(y) << "\" font-size=\"11\" fill=\"" << colour
            << "\" text-anchor=\"" << anchor << "\">" << escape(note) << "</text>\n";
}

// ---- The PSF ---------------------------------------------------------------------

// log10 of the intensity mapped onto viridis between the floor and 1.
std::string psf_png(const ImageFigure &f)
{
    const SampledGrid &g = f.psf;
    std::vector<unsigned char> rgb(std::size_t(g.columns) * std::size_t(g.rows) * 3);
    for (int j = 0; j < g.rows; ++j)
        for (int i = 0; i < g.columns; ++i) {
            // The image's rows run top first, the grid's bottom first.
            const double v = g.values[std::size_t(g.rows - 1 - j) * std::size_t(g.columns) + std::size_t(i)];
            const double decades = v > 0 ? std::log10(v) : -HUGE_VAL;
            const auto c = viridis((decades + f.psf_floor_decades) / f.psf_floor_decades);
            std::copy(c.begin(), c.end(), &rgb[(std::size_t(j) * std::size_t(g.columns) + std::size_t(i)) * 3]);
        }
    return encode_png(g.columns, g.rows, rgb);
}

void write_psf(std::ostream &out, const ImageFigure &f, const ImageLayout &l)
{
    const PlotFrame &p = l.psf;
    write_plot_background(out, p, l.psf_ticks);
    const SampledGrid &g = f.psf;
    if (g.columns > 0 && g.rows > 0 && g.values.size() >= std::size_t(g.columns) * std::size_t(g.rows))
        out << "<image clip-path=\"url(#psf)\" x=\"" << px(p.x(g.x_min)) << "\" y=\"" << px(p.y(g.y_max))
            << "\" width=\"" << px(p.x(g.x_max) - p.x(g.x_min)) << "\" height=\""
            << px(p.y(g.y_min) - p.y(g.y_max)) << "\" preserveAspectRatio=\"none\""
            << " xlink:href=\"data:image/png;base64," << base64(psf_png(f)) << "\"/>\n";
    if (f.airy_radius_um > 0) {
        out << "<g clip-path=\"url(#psf)\"><circle cx=\"" << px(p.x(0)) << "\" cy=\"" << px(p.y(0)) << "\" r=\""
            << px(p.x(f.airy_radius_um) - p.x(0))
            << "\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"1.3\" stroke-dasharray=\"4 3\"/></g>\n";
        write_note(out, p.left + 6, p.bottom() - 8,
                   "dashed: Airy radius " + value_label(f.airy_radius_um, 3) + " \u00b5m", "start", "#ffffff");
    }
    write_note(out, p.left + 6, p.top + 15, f.psf_note, "start", "#ffffff");
    write_plot_frame(out, p, l.psf_ticks, "x (\u00b5m)", "y (\u00b5m)", 46);
    write_panel_title(out, p, "PSF at best focus, log scale");
}

// The colour bar: decades from the floor up to a perfect pupil's peak.
void write_colour_bar(std::ostream &out, const ImageFigure &f, const ImageLayout &l)
{
    const PlotFrame &p = l.psf;
    const double x = l.bar_x, top = p.top, h = p.height;
    out << "<rect x=\"" << px(x) << "\" y=\"" << px(top) << "\" width=\"" << px(bar_width) << "\" height=\""
        << px(h) << "\" fill=\"url(#psf-scale)\" stroke=\"#333333\" stroke-width=\"1\"/>\n";
    out << "<g font-size=\"12\" fill=\"#333333\">\n";
    const int floor = static_cast<int>(std::lround(f.psf_floor_decades));
    for (int k = -floor; k <= 0; ++k) {
        const double y = top + h * (-k) / f.psf_floor_decades;
        out << "<line x1=\"" << px(x + bar_width) << "\" y1=\"" << px(y) << "\" x2=\"" << px(x + bar_width + 5)
            << "\" y2=\"" << px(y) << "\" stroke=\"#333333\" stroke-width=\"1\"/>\n"
            << "<text x=\"" << px(x + bar_width + 8) << "\" y=\"" << px(y + 4) << "\">" << (k == 0 ? "1" : power_of_ten(k))
            << "</text>\n";
    }
    const double label_x = x + bar_width + 52, middle = top + 0.5 * h;
    out << "</g>\n<text x=\"" << px(label_x) << "\" y=\"" << px(middle)
        << "\" font-size=\"13\" font-style=\"italic\" text-anchor=\"middle\" fill=\"#222222\""
        << " transform=\"rotate(-90 " << px(label_x) << ' ' << px(middle)
        << ")\">intensity / perfect pupil's peak</text>\n";
}

// ---- The MTF ---------------------------------------------------------------------

// The curves of one MTF panel, and what it is called.
struct MtfCurves {
    const std::vector<PlotPoint> &tangential, &sagittal, &limit;
    const char *limit_label, *clip_id, *title;
    double legend_room; // pixels from the frame's right for the legend
};

void write_mtf_panel(std::ostream &out, const PlotFrame &p, const PlotTicks &ticks, const MtfCurves &c)
{
    write_plot_background(out, p, ticks);
    const LineStyle limit{limit_colour, 3.2, "", c.limit_label};
    const LineStyle tangential{tangential_colour, 1.8, "", "tangential"};
    const LineStyle sagittal{sagittal_colour, 1.8, "6 4", "sagittal"};
    out << "<g clip-path=\"url(#" << c.clip_id << ")\" stroke-linejoin=\"round\">\n";
    for (const auto &curve : {std::make_pair(&c.limit, &limit), std::make_pair(&c.tangential, &tangential),
                              std::make_pair(&c.sagittal, &sagittal)})
        write_curve(out, p, *curve.first, *curve.second);
    out << "</g>\n";
    write_plot_frame(out, p, ticks, "frequency (cycles/mm)", "modulation", 46);
    // The legend in the plot's top right corner, where the curves fall away.
    const double legend_left = p.right() - c.legend_room;
    write_legend(out, legend_rows({limit, tangential, sagittal},
                                  {legend_left, p.right() - 10, p.top + 20, legend_left, p.right() - 10,
                                   p.top + 20}));
    write_panel_title(out, p, c.title);
}

void write_mtf(std::ostream &out, const ImageFigure &f, const ImageLayout &l)
{
    write_mtf_panel(out, l.mtf, l.mtf_ticks,
                    {f.mtf_tangential, f.mtf_sagittal, f.mtf_limit, "diffraction limit", "mtf", "MTF at best focus", 130});
}

// The polychromatic MTF and the chromatic focal shift, at the foot.
void write_colour(std::ostream &out, const ImageFigure &f, const ImageLayout &l)
{
    write_mtf_panel(out, l.poly_mtf, l.poly_mtf_ticks,
                    {f.poly_mtf_tangential, f.poly_mtf_sagittal, f.poly_mtf_limit, "weighted diffraction limit",
                     "poly-mtf", "Polychromatic MTF", 190});
    write_focal_shift(out, l.shift, f.colour, "shift");
    write_panel_title(out, l.shift, "Chromatic focal shift");
}

// ---- The Zernike terms -----------------------------------------------------------

// A bar's value as placed: where its text spans across, on which side of
// the zero line, and where it is drawn.
struct BarValue {
    double left, right;
    bool above;
    double x, y;
    const char *anchor;
    std::string text;
};

// The value of a bar that runs off the frame (piston and tilt, which set
// no scale): beside the bar's clipped end, inside the frame, on its right
// unless that runs past the frame.
BarValue clipped_value(const PlotFrame &p, double x, double half_bar, double v)
{
    const std::string text = value_label(v, 2);
    const double width = text_width(text, 10, 0.64), y = v > 0 ? p.top + 11 : p.bottom() - 4;
    if (x + half_bar + 3 + width <= p.right())
        return {x + half_bar + 3, x + half_bar + 3 + width, v > 0, x + half_bar + 3, y, "start", text};
    return {x - half_bar - 3 - width, x - half_bar - 3, v > 0, x - half_bar - 3, y, "end", text};
}

// The value over a bar within the frame, kept inside it.
BarValue bar_value(const PlotFrame &p, double x, double v)
{
    const std::string text = value_label(v, 2);
    const double half = 0.5 * text_width(text, 10, 0.64) + 2;
    const double y = v > 0 ? std::max(p.y(v) - 4, p.top + 11) : std::min(p.y(v) + 12, p.bottom() - 4);
    return {x - half, x + half, v > 0, x, y, "middle", text};
}

// The values: every clipped bar's, then those over the bars that matter
// (a fifth of the largest or more), the largest first, each only where it
// touches no value already placed on its side of the zero line.
void write_bar_values(std::ostream &out, const ImageFigure &f, const PlotFrame &p, double largest, double half_bar)
{
    std::vector<BarValue> placed;
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < f.zernike.size(); ++k) {
        const double v = f.zernike[k].waves;
        if (!std::isfinite(v) || v == 0)
            continue;
        if (v > p.y_max || v < p.y_min)
            placed.push_back(clipped_value(p, p.x(double(k + 1)), half_bar, v));
        else if (std::fabs(v) >= 0.2 * largest)
            order.push_back(k);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::fabs(f.zernike[a].waves) > std::fabs(f.zernike[b].waves);
    });
    for (const std::size_t k : order) {
        const BarValue value = bar_value(p, p.x(double(k + 1)), f.zernike[k].waves);
        const bool clear = std::none_of(placed.begin(), placed.end(), [&](const BarValue &q) {
            return q.above == value.above && value.left < q.right + 2 && value.right + 2 > q.left;
        });
        if (clear)
            placed.push_back(value);
    }
    for (const BarValue &v : placed)
        out << "<text x=\"" << px(v.x) << "\" y=\"" << px(v.y) << "\" font-size=\"10\" text-anchor=\"" << v.anchor
            << "\" fill=\"#333333\" stroke=\"#f7f7f5\" stroke-width=\"3\" paint-order=\"stroke\">" << v.text
            << "</text>\n";
}

// Two white strokes across a bar near the frame's edge: it goes on.
void write_bar_break(std::ostream &out, const PlotFrame &p, double x, double half_bar, bool above)
{
    const double y = above ? p.top + 7 : p.bottom() - 7;
    for (const double dy : {-2.0, 2.0})
        out << "<line x1=\"" << px(x - half_bar - 1) << "\" y1=\"" << px(y + dy + 2) << "\" x2=\""
            << px(x + half_bar + 1) << "\" y2=\"" << px(y + dy - 2) << "\" stroke=\"#f7f7f5\" stroke-width=\"1.6\"/>\n";
}

void write_zernike(std::ostream &out, const ImageFigure &f, const ImageLayout &l)
{
    const PlotFrame &p = l.zernike;
    write_plot_background(out, p, l.zernike_ticks);
    const double slot = p.width / (p.x_max - p.x_min), bar = std::min(16.0, 0.62 * slot);
    double largest = 0;
    for (const ZernikeBar &b : f.zernike)
        if (std::isfinite(b.waves) && !b.moves_only)
            largest = std::max(largest, std::fabs(b.waves));
    out << "<g clip-path=\"url(#zernike)\">\n";
    out << "<line x1=\"" << px(p.left) << "\" y1=\"" << px(p.y(0)) << "\" x2=\"" << px(p.right()) << "\" y2=\""
        << px(p.y(0)) << "\" stroke=\"#8a8a86\" stroke-width=\"1\"/>\n";
    for (std::size_t k = 0; k < f.zernike.size(); ++k) {
        const ZernikeBar &b = f.zernike[k];
        const double x = p.x(double(k + 1));
        if (std::isfinite(b.waves) && b.waves != 0) {
            const double y0 = p.y(0), y1 = p.y(b.waves);
            out << "<rect x=\"" << px(x - bar / 2) << "\" y=\"" << px(std::min(y0, y1)) << "\" width=\"" << px(bar)
                << "\" height=\"" << px(std::max(0.5, std::fabs(y1 - y0))) << "\" fill=\""
                << (b.moves_only ? moving_bar_colour : b.waves > 0 ? bar_colour : negative_bar_colour) << "\"/>\n";
        }
    }
    out << "</g>\n";
    for (std::size_t k = 0; k < f.zernike.size(); ++k) {
        const ZernikeBar &b = f.zernike[k];
        const double x = p.x(double(k + 1));
        if (std::isfinite(b.waves) && (b.waves > p.y_max || b.waves < p.y_min))
            write_bar_break(out, p, x, bar / 2, b.waves > 0);
        // The name, slanted down to the left from under the bar.
        const double ny = p.bottom() + 12;
        out << "<text x=\"" << px(x + 3) << "\" y=\"" << px(ny) << "\" font-size=\"10.5\" text-anchor=\"end\""
            << " fill=\"#333333\" transform=\"rotate(-60 " << px(x + 3) << ' ' << px(ny) << ")\">"
            << escape(b.label) << "</text>\n";
    }
    write_bar_values(out, f, p, largest, bar / 2);
    if (largest == 0 && !f.zernike.empty())
        write_note(out, 0.5 * (p.left + p.right()), 0.5 * (p.top + p.bottom()), "every term that blurs the image is 0", "middle");
    write_plot_frame(out, p, l.zernike_ticks, "", "waves", 60);
    write_panel_title(out, p, f.zernike_title);
    write_note(out, p.right(), p.top - 12, f.zernike_note, "end");
}

// ---- Through focus ----------------------------------------------------------------

// A mark's line across the three plots and its label over them; marks
// within 3 pixels of each other share a label, and neighbouring labels
// go on either side of their lines.
void write_focus_marks(std::ostream &out, const ImageFigure &f, const ImageLayout &l)
{
    const PlotFrame &top = l.focus[0], &bottom = l.focus[2];
    std::vector<FocusMarker> marks;
    for (const FocusMarker &m : f.focus_marks)
        if (m.z >= top.x_min && m.z <= top.x_max)
            marks.push_back(m);
    std::stable_sort(marks.begin(), marks.end(), [](const FocusMarker &a, const FocusMarker &b) { return a.z < b.z; });
    std::vector<FocusMarker> labels;
    for (const FocusMarker &m : marks) {
        out << "<line x1=\"" << px(top.x(m.z)) << "\" y1=\"" << px(top.top) << "\" x2=\"" << px(top.x(m.z))
            << "\" y2=\"" << px(bottom.bottom()) << "\" stroke=\"" << mark_colour
            << "\" stroke-width=\"0.9\" stroke-dasharray=\"2 3\" opacity=\"0.8\"/>\n";
        if (!labels.empty() && top.x(m.z) - top.x(labels.back().z) < 3)
            labels.back().label += ", " + m.label;
        else
            labels.push_back(m);
    }
    for (std::size_t k = 0; k < labels.size(); ++k) {
        const double x = top.x(labels[k].z), width = text_width(labels[k].label, 11);
        // Left of its line when a neighbour follows, or when it would run
        // off the plot's right; right of it otherwise.
        const bool left = (k % 2 == 0 && k + 1 < labels.size()) || x + 3 + width > top.right() + 20;
        out << "<text x=\"" << px(left ? x - 3 : x + 3) << "\" y=\"" << px(top.top - 4)
            << "\" font-size=\"11\" fill=\"#333333\" text-anchor=\"" << (left ? "end" : "start") << "\">"
            << escape(labels[k].label) << "</text>\n";
    }
}

void write_through_focus(std::ostream &out, const ImageFigure &f, const ImageLayout &l)
{
    const std::vector<PlotPoint> *curves[3] = {&f.strehl, &f.rms_wavefront, &f.rms_spot_um};
    // Named in each plot's corner: three labels would not fit beside them.
    const char *names[3] = {"Strehl ratio", "RMS wavefront, waves", "RMS spot, \u00b5m"};
    const LineStyle style{tangential_colour, 1.8, "", ""};
    for (int k = 0; k < 3; ++k) {
        const PlotFrame &p = l.focus[k];
        PlotTicks ticks = l.focus_ticks[k];
        write_plot_background(out, p, ticks);
        out << "<g clip-path=\"url(#focus" << k << ")\" stroke-linejoin=\"round\">\n";
        write_curve(out, p, *curves[k], style);
        for (const PlotPoint &q : *curves[k])
            if (std::isfinite(q.x) && std::isfinite(q.y))
                out << "<circle cx=\"" << px(p.x(q.x)) << "\" cy=\"" << px(p.y(q.y)) << "\" r=\"2\" fill=\""
                    << tangential_colour << "\"/>\n";
        out << "</g>\n";
        if (k < 2)
            ticks.x.values.clear(); // tick labels across only under the lowest
        write_plot_frame(out, p, ticks, k == 2 ? "z of the plane (mm)" : "", "", 60);
        out << "<text x=\"" << px(p.left + 6) << "\" y=\"" << px(p.top + 15)
            << "\" font-size=\"12\" font-weight=\"bold\" fill=\"#333333\" stroke=\"#f7f7f5\" stroke-width=\"3\""
            << " paint-order=\"stroke\">" << names[k] << "</text>\n";
    }
    const PlotFrame &s = l.focus[0];
    if (std::isfinite(f.strehl_peak.x) && std::isfinite(f.strehl_peak.y))
        out << "<circle cx=\"" << px(s.x(f.strehl_peak.x)) << "\" cy=\"" << px(s.y(f.strehl_peak.y))
            << "\" r=\"5\" fill=\"none\" stroke=\"" << mark_colour << "\" stroke-width=\"1.4\"/>\n";
    write_focus_marks(out, f, l);
    // The title a row higher than the others', over the marks' labels.
    PlotFrame raised = l.focus[0];
    raised.top -= 16;
    write_panel_title(out, raised, "Through focus");
}

} // namespace

void write_image_svg(std::ostream &out, const ImageFigure &f)
{
    const ImageLayout l = image_layout(f);
    write_page_start(out, page_width, l.height, f.title);
    out << "<defs>\n";
    write_clip_rect(out, "psf", l.psf);
    write_clip_rect(out, "mtf", l.mtf);
    write_clip_rect(out, "zernike", l.zernike);
    for (int k = 0; k < 3; ++k)
        write_clip_rect(out, "focus" + std::to_string(k), l.focus[k]);
    if (l.colour_shown) {
        write_clip_rect(out, "poly-mtf", l.poly_mtf);
        write_clip_rect(out, "shift", l.shift);
    }
    out << "<linearGradient id=\"psf-scale\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">\n";
    for (int i = 0; i <= 20; ++i)
        out << "<stop offset=\"" << px(i / 20.0) << "\" stop-color=\"" << hex_colour(viridis(i / 20.0)) << "\"/>\n";
    out << "</linearGradient>\n</defs>\n";
    write_psf(out, f, l);
    write_colour_bar(out, f, l);
    write_mtf(out, f, l);
    write_zernike(out, f, l);
    write_through_focus(out, f, l);
    if (l.colour_shown)
        write_colour(out, f, l);
    write_title(out, f.title, f.subtitle, margin_left, page_width);
    write_page_end(out);
}

} // namespace grin
