// svg_section.cpp -- the section's layout and its layers.
#include "svg_section.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "png.h"
#include "svg_text.h"

namespace grin::svg {

namespace {

constexpr double bar_gap = 26;       // plot to colour bar
constexpr double max_bar_height = 320;

// The outlines as one SVG path in page pixels.
std::string outline_path(const TraceFigure &f, const PlotFrame &p)
{
    std::string d;
    for (const auto &poly : f.outlines) {
        for (std::size_t i = 0; i < poly.size(); ++i)
            d += (i ? "L" : "M") + px(p.x(poly[i].x)) + "," + px(p.y(poly[i].y));
        if (!poly.empty())
            d += "Z";
    }
    return d;
}

// Fills NaN cells next to valued ones with their neighbours' mean, a few
// rings deep, so that smoothing the image at the clip edge blends in colours
// of the field rather than a background.
void bleed(std::vector<double> &v, int columns, int rows, int rings)
{
    auto at = [&](int i, int j) { return std::size_t(j) * std::size_t(columns) + std::size_t(i); };
    for (int ring = 0; ring < rings; ++ring) {
        std::vector<double> next = v;
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < columns; ++i) {
                if (!std::isnan(v[at(i, j)]))
                    continue;
                double sum = 0;
                int count = 0;
                for (int jj = std::max(0, j - 1); jj <= std::min(rows - 1, j + 1); ++jj)
                    for (int ii = std::max(0, i - 1); ii <= std::min(columns - 1, i + 1); ++ii)
                        if (!std::isnan(v[at(ii, jj)])) {
                            sum += v[at(ii, jj)];
                            ++count;
                        }
                if (count)
                    next[at(i, j)] = sum / count;
            }
        v.swap(next);
    }
}

// The styles that lines use and that have labels, in the figure's order.
std::vector<LineStyle> styles_in_use(const TraceFigure &f)
{
    std::vector<LineStyle> used;
    for (std::size_t s = 0; s < f.styles.size(); ++s) {
        const bool drawn = std::any_of(f.lines.begin(), f.lines.end(), [&](const Polyline &line) {
            return line.style == s && line.points.size() >= 2;
        });
        if (drawn && !f.styles[s].label.empty())
            used.push_back(f.styles[s]);
    }
    return used;
}

} // namespace

ColourScale colour_scale(const SampledGrid &grid)
{
    ColourScale c;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const double v : grid.values)
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    c.present = lo <= hi && grid.columns > 0 && grid.rows > 0;
    if (!c.present)
        return c;
    c.lo = lo;
    c.hi = hi;
    c.flat = !(hi - lo > 1e-12 * std::max(1.0, std::fabs(hi)));
    if (c.flat) {
        c.lo = c.hi = 0.5 * (lo + hi);
        return c;
    }
    // Ends on round values when they are near, so that the bar is labelled
    // at both ends.
    const Ticks t = nice_ticks(lo, hi, 6);
    if (t.values.size() >= 2) {
        const double step = t.values[1] - t.values[0], near = 0.08 * (hi - lo);
        if (lo - (t.values.front() - step) < near)
            c.lo = t.values.front() - step;
        if ((t.values.back() + step) - hi < near)
            c.hi = t.values.back() + step;
    }
    return c;
}

SectionLayout section_layout(const TraceFigure &f, double left, double top, double width,
                             double max_height)
{
    SectionLayout s;
    PlotFrame &p = s.plot;
    p.left = left;
    p.top = top;
    p.x_min = f.x_min, p.x_max = f.x_max, p.y_min = f.y_min, p.y_max = f.y_max;
    // Equal scale on both axes.
    const double scale = std::min(width / (f.x_max - f.x_min), max_height / (f.y_max - f.y_min));
    p.width = scale * (f.x_max - f.x_min);
    p.height = scale * (f.y_max - f.y_min);
    s.ticks = plot_ticks(p);

    s.colours = colour_scale(f.grid);
    s.bar_height = s.colours.flat ? 16 : std::min(p.height, max_bar_height);
    s.bar_x = p.right() + bar_gap;
    s.bar_top = top + 0.5 * (p.height - s.bar_height);

    // The legend beside the x label when it clears it, else under it; a
    // lone line is named too when it is not in the figure's first style
    // (a single ray that missed or was reflected).
    const std::vector<LineStyle> used = styles_in_use(f);
    if (used.size() >= 2 || (used.size() == 1 && !f.styles.empty() && used[0].label != f.styles[0].label)) {
        const double label_end =
            0.5 * (p.left + p.right()) + 0.5 * text_width(f.x_label, 14, 0.6) + 24;
        // Under it, the rows may use the page's width, colour bar's margin
        // included.
        s.legend = legend_rows(used, {label_end, p.right(), p.bottom() + 40, 16,
                                      p.right() + colour_bar_margin - 16, p.bottom() + 64});
    }
    s.bottom = std::max(p.bottom() + 74, legend_bottom(s.legend, 0) + 20);
    return s;
}

void write_section_defs(std::ostream &out, const TraceFigure &f, const SectionLayout &s,
                        const std::string &id)
{
    write_clip_rect(out, id + "window", s.plot);
    out << "<clipPath id=\"" << id << "element\"><path d=\"" << outline_path(f, s.plot)
        << "\"/></clipPath>\n";
    out << "<linearGradient id=\"" << id << "scale\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">\n";
    for (int i = 0; i <= 20; ++i)
        out << "<stop offset=\"" << px(i / 20.0) << "\" stop-color=\"" << hex_colour(viridis(i / 20.0))
            << "\"/>\n";
    out << "</linearGradient>\n";
}

void write_index_map(std::ostream &out, const TraceFigure &f, const SectionLayout &s,
                     const std::string &id)
{
    if (!s.colours.present)
        return;
    const SampledGrid &g = f.grid;
    std::vector<double> v = g.values;
    v.resize(std::size_t(g.columns) * std::size_t(g.rows), std::nan(""));
    bleed(v, g.columns, g.rows, 3);
    // The image's rows run top first, the grid's bottom first.
    std::vector<unsigned char> rgb(std::size_t(g.columns) * std::size_t(g.rows) * 3);
    for (int j = 0; j < g.rows; ++j)
        for (int i = 0; i < g.columns; ++i) {
            const double value = v[std::size_t(g.rows - 1 - j) * std::size_t(g.columns) + std::size_t(i)];
            const auto c = viridis(std::isnan(value) ? 0.5 : s.colours.t(value));
            std::copy(c.begin(), c.end(), &rgb[(std::size_t(j) * std::size_t(g.columns) + std::size_t(i)) * 3]);
        }
    const PlotFrame &p = s.plot;
    out << "<image clip-path=\"url(#" << id << "element)\" x=\"" << px(p.x(g.x_min)) << "\" y=\""
        << px(p.y(g.y_max)) << "\" width=\"" << px(p.x(g.x_max) - p.x(g.x_min)) << "\" height=\""
        << px(p.y(g.y_min) - p.y(g.y_max)) << "\" preserveAspectRatio=\"none\""
        << " xlink:href=\"data:image/png;base64," << base64(encode_png(g.columns, g.rows, rgb))
        << "\"/>\n";
}

void write_outlines(std::ostream &out, const TraceFigure &f, const SectionLayout &s)
{
    const std::string d = outline_path(f, s.plot);
    if (!d.empty())
        out << "<path d=\"" << d
            << "\" fill=\"none\" stroke=\"#1d1d1d\" stroke-width=\"1.6\" stroke-linejoin=\"round\"/>\n";
}

void write_lines(std::ostream &out, const TraceFigure &f, const SectionLayout &s, const std::string &id)
{
    out << "<g clip-path=\"url(#" << id << "window)\" stroke-linejoin=\"round\" "
           "stroke-linecap=\"round\">\n";
    // Lines of unknown style first, then the styles from the last to the
    // first, which ends on top.
    for (std::size_t k = f.styles.size() + 1; k-- > 0;)
        for (const Polyline &line : f.lines) {
            const std::size_t style = std::min(line.style, f.styles.size());
            if (style != k || line.points.size() < 2)
                continue;
            write_polyline(out, s.plot, line.points, style_of(f.styles, line.style));
        }
    out << "</g>\n";
}

void write_colour_bar(std::ostream &out, const TraceFigure &f, const SectionLayout &s,
                      const std::string &id)
{
    if (!s.colours.present)
        return;
    const double x = s.bar_x, w = s.bar_width, top = s.bar_top, h = s.bar_height;
    const std::string fill =
        s.colours.flat ? hex_colour(viridis(0.5)) : "url(#" + id + "scale)";
    out << "<rect x=\"" << px(x) << "\" y=\"" << px(top) << "\" width=\"" << px(w)
        << "\" height=\"" << px(h) << "\" fill=\"" << fill
        << "\" stroke=\"#333333\" stroke-width=\"1\"/>\n";
    out << "<g font-size=\"12\" fill=\"#333333\">\n";
    if (s.colours.flat) {
        // One value: its label beside the swatch, in full.
        out << "<text x=\"" << px(x + w + 8) << "\" y=\"" << px(top + 0.5 * h + 4) << "\">"
            << value_label(s.colours.lo) << "</text>\n";
    } else {
        const Ticks tv = nice_ticks(s.colours.lo, s.colours.hi, 6);
        for (const double v : tv.values) {
            const double y = top + h * (1 - s.colours.t(v));
            out << "<line x1=\"" << px(x + w) << "\" y1=\"" << px(y) << "\" x2=\"" << px(x + w + 5)
                << "\" y2=\"" << px(y) << "\" stroke=\"#333333\" stroke-width=\"1\"/>\n"
                << "<text x=\"" << px(x + w + 8) << "\" y=\"" << px(y + 4) << "\">"
                << tick_label(v, tv.decimals) << "</text>\n";
        }
    }
    out << "</g>\n<text x=\"" << px(x + 0.5 * w) << "\" y=\"" << px(top - 10)
        << "\" font-size=\"14\" font-style=\"italic\" text-anchor=\"middle\" fill=\"#222222\">"
        << escape(f.value_label) << "</text>\n";
}

} // namespace grin::svg
