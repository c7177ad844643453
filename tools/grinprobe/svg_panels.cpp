// svg_panels.cpp -- stacked panels over one horizontal axis: a layout
// computed once, then per panel its frame and grid, its curves, its marks,
// and under the lowest one the axis label and the legend.
#include "svg_panels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace grin {

namespace {

// Writes one SVG document straight to a stream, front to back. write_panel_svg first settles the
// horizontal range, the Layout and the horizontal ticks, which all panels then share; each panel
// adds its own vertical Scale, and the resulting PanelFrame turns data values into page pixels for
// the functions that draw. SVG paints in document order, so the sequence of the write calls
// decides what covers what. The helpers keep no state between calls beyond the constants here.
constexpr double page_width = 960;
constexpr double margin_left = 96;
constexpr double margin_right = 36;
// The title baseline is at 30 and the first subtitle line at 53, both fixed in write_panel_svg;
// layout adds subtitle_leading for each further line.
constexpr double margin_top = 76; // title and the first subtitle line
constexpr double subtitle_leading = 18;
constexpr double panel_gap = 22;
// Has to hold the offsets below the lowest panel: tick labels at 19, axis label at 40, legend at
// 62.
constexpr double margin_bottom = 76; // ticks, axis label, legend

constexpr const char *font = "DejaVu Sans, Helvetica, Arial, sans-serif";
constexpr const char *primary_colour = "#ff5533";
constexpr const char *reference_colour = "#b9b9b9";
constexpr const char *reference_dot_colour = "#3a3a3a";

// The SVG writer of sections keeps its text helpers to itself; these few
// lines are the same rules: XML escapes, pixels to a hundredth, a
// typographic minus in tick labels.
std::string escape(const std::string &s)
{
    // One pass over the input, so the ampersands it inserts are not escaped again. Bytes of
    // multi-byte UTF-8 characters match no case and pass through. Single quotes are kept, so
    // attribute values must stay in double quotes.
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// For page coordinates the two decimals guarantee a point, which stops the stripping of zeros
// before it reaches the integer part: 100.00 becomes 100, and 12.50 becomes 12.5. A tiny negative
// such as -0.001 ends up as "-0" and is returned as "0".
std::string px(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    std::string s = text;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

// Trailing zeros stay, so labels of one axis share their number of decimals. A negative value that
// rounds to zero loses its sign: -0.004 with one decimal prints as 0.0.
std::string tick_label(double v, int decimals)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    const std::string s = text;
    if (s[0] != '-')
        return s;
    return s.find_first_not_of("-0.") == std::string::npos ? s.substr(1) : "\u2212" + s.substr(1);
}

// "10" with the exponent in superscript digits: 10⁻⁵.
std::string power_of_ten(int exponent)
{
    // The superscripts one, two and three lie apart from the other digits in Unicode, so a table
    // is needed rather than an offset from zero.
    static const char *const digits[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                         "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
    std::string text = exponent < 0 ? "\u207b" : "";
    for (const char c : std::to_string(std::abs(exponent)))
        text += digits[c - '0'];
    return "10" + text;
}

// A panel's vertical range and how its ticks are printed.
struct Scale {
    // The padded data range. hi lies above lo, which PanelFrame::Y relies on when it divides by
    // their difference.
    double lo, hi;
    // The values stay in data units, for placing lines, while decimals applies to the values after
    // division by unit.
    Ticks ticks;
    double unit = 1; // tick values are printed divided by it
    std::string unit_text;
};

Scale panel_scale(const PlotPanel &panel)
{
    // The range starts inverted, so the first finite value sets both ends. If none arrives it
    // stays inverted, and the test below falls back to 0 to 1.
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
    // write_grid draws this line without clipping, so zero must lie inside the range or the line
    // would leave the panel.
    if (panel.zero_line)
        take(0);
    if (!(lo <= hi))
        lo = 0, hi = 1;
    // A single value gets a band around it; zero, a band of one.
    const double pad = hi > lo ? 0.07 * (hi - lo) : hi != 0 ? 1e-3 * std::fabs(hi) : 1;
    // Data from 2 to 12 gets a pad of 0.7 and so the range 1.3 to 12.7. A panel 200 pixels high
    // passes 4 to nice_ticks.
    Scale s{lo - pad, hi + pad, nice_ticks(lo - pad, hi + pad, static_cast<int>(panel.height / 45)), 1, ""};
    // Small or large values get a common power of ten beside the label.
    const double big = std::max(std::fabs(s.lo), std::fabs(s.hi));
    // The step below needs two ticks, so with fewer the plain values are kept.
    if (s.ticks.values.size() >= 2 && (big < 1e-2 || big >= 1e5)) {
        // For a range of 0 to 0.0034 the logarithm is about -2.47, so the exponent is -3 and a
        // tick at 0.002 prints as 2.
        const int exponent = static_cast<int>(std::floor(std::log10(big)));
        s.unit = std::pow(10.0, exponent);
        s.unit_text = " (\u00d7 " + power_of_ten(exponent) + ")";
        const double step = (s.ticks.values[1] - s.ticks.values[0]) / s.unit;
        // The decimals follow the scaled step: ticks 0.0005 apart with a unit of 0.001 give 0.5,
        // hence one decimal. The small addition keeps a step that rounding left just under 1 from
        // gaining a needless decimal.
        s.ticks.decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    }
    return s;
}

struct Layout {
    double left, right, width, height;
    std::vector<double> tops; // of each panel
    double bottom;            // of the lowest panel
};

Layout layout(const PanelPlot &plot)
{
    std::size_t subtitle_lines = 0;
    // The first pass stands for the first line and each newline found afterwards adds one:
    // "a\nb\nc" gives 3, an empty subtitle 0.
    for (std::size_t at = 0; !plot.subtitle.empty() && at != std::string::npos; at = plot.subtitle.find('\n', at + 1))
        ++subtitle_lines;
    Layout l{margin_left, page_width - margin_right, page_width, 0, {}, 0};
    double y = margin_top + subtitle_leading * static_cast<double>(subtitle_lines > 1 ? subtitle_lines - 1 : 0);
    for (const PlotPanel &panel : plot.panels) {
        l.tops.push_back(y);
        y += panel.height + panel_gap;
    }
    // The loop also adds a gap after the last panel, taken back here. Two panels of height 200
    // under a one-line subtitle have tops 76 and 298, bottom 498 and a page height of 574.
    l.bottom = y - panel_gap;
    l.height = l.bottom + margin_bottom;
    return l;
}

// One panel on the page: its rectangle and its two scales.
struct PanelFrame {
    // Pixels, with top smaller than bottom. x_max must differ from x_min, which write_panel_svg
    // sees to for a single abscissa.
    double left, right, top, bottom;
    double x_min, x_max;
    Scale y;

    // Nothing is clamped: a value outside the range maps outside the rectangle, and curves depend
    // on the clip path to be cut there.
    double X(double x) const { return left + (x - x_min) / (x_max - x_min) * (right - left); }
    // SVG's y grows downwards, so the value is measured up from the bottom: lo lands on bottom, hi
    // on top.
    double Y(double v) const { return bottom - (v - y.lo) / (y.hi - y.lo) * (bottom - top); }
};

// How a curve is stroked: the fitted one thin and bright, the reference a
// wide pale band under it.
std::string stroke(bool primary)
{
    // The leading space lets the result follow directly after a closing quote, as both callers use
    // it.
    return std::string(" stroke=\"") + (primary ? primary_colour : reference_colour) + "\" stroke-width=\"" +
           (primary ? "1.8" : "7") + "\"";
}

// Non-empty attributes must start with a space. Without them the line takes its stroke from the
// enclosing group, as the grid lines do.
void line(std::ostream &out, double x1, double y1, double x2, double y2, const std::string &attributes = "")
{
    out << "<line x1=\"" << px(x1) << "\" y1=\"" << px(y1) << "\" x2=\"" << px(x2) << "\" y2=\"" << px(y2) << '"'
        << attributes << "/>\n";
}

void rect(std::ostream &out, const PanelFrame &f, const char *attributes)
{
    out << "<rect x=\"" << px(f.left) << "\" y=\"" << px(f.top) << "\" width=\"" << px(f.right - f.left)
        << "\" height=\"" << px(f.bottom - f.top) << '"' << attributes << "/>\n";
}

// The background, grid lines at the ticks and the zero line, under the curves.
void write_grid(std::ostream &out, const PanelFrame &f, const Ticks &tx, bool zero_line)
{
    // Only the fill is drawn here; the outline waits for write_axes, so that curves cannot cover
    // it.
    rect(out, f, " fill=\"#f7f7f5\"");
    out << "<g stroke=\"#e2e2de\" stroke-width=\"1\">\n";
    for (const double x : tx.values)
        line(out, f.X(x), f.top, f.X(x), f.bottom);
    for (const double v : f.y.ticks.values)
        line(out, f.left, f.Y(v), f.right, f.Y(v));
    out << "</g>\n";
    if (zero_line)
        line(out, f.left, f.Y(0), f.right, f.Y(0), " stroke=\"#8a8a86\" stroke-width=\"1\"");
}

void write_series(std::ostream &out, const PanelFrame &f, const PlotSeries &s)
{
    const bool primary = s.colour == PlotSeries::Colour::primary;
    if (s.kind == PlotSeries::Kind::dots) {
        out << "<g fill=\"" << (primary ? primary_colour : reference_dot_colour) << "\">\n";
        // Dots stand alone, so a point that is not finite is simply left out.
        for (const PlotPoint &p : s.points)
            if (std::isfinite(p.x) && std::isfinite(p.y))
                out << "<circle cx=\"" << px(f.X(p.x)) << "\" cy=\"" << px(f.Y(p.y)) << "\" r=\"1.6\"/>\n";
        out << "</g>\n";
        return;
    }
    // A single point has no segment to stroke.
    if (s.points.size() < 2)
        return;
    out << "<polyline fill=\"none\" stroke-linejoin=\"round\" stroke-linecap=\"round\" points=\"";
    for (std::size_t i = 0; i < s.points.size(); ++i)
        out << (i ? " " : "") << px(f.X(s.points[i].x)) << ',' << px(f.Y(s.points[i].y));
    out << '"' << stroke(primary) << (s.kind == PlotSeries::Kind::dashed ? " stroke-dasharray=\"6 4\"" : "")
        << "/>\n";
}

// Reference curves first, so that the fitted ones stay on top; all clipped
// to the panel.
void write_curves(std::ostream &out, const PanelFrame &f, const PlotPanel &panel, const std::string &clip)
{
    // The id is referenced by url below and must be unique in the document; write_panel builds it
    // from the panel index.
    out << "<clipPath id=\"" << clip << "\">";
    rect(out, f, "");
    out << "</clipPath>\n<g clip-path=\"url(#" << clip << ")\">\n";
    for (const PlotSeries::Colour colour : {PlotSeries::Colour::reference, PlotSeries::Colour::primary})
        for (const PlotSeries &series : panel.series)
            if (series.colour == colour)
                write_series(out, f, series);
    out << "</g>\n";
}

// A ring round each mark, its label beside it on the side with room.
void write_marks(std::ostream &out, const PanelFrame &f, const std::vector<PlotMark> &marks)
{
    for (const PlotMark &m : marks) {
        // panel_scale ignored such values as well, so they have no place on the page.
        if (!std::isfinite(m.at.x) || !std::isfinite(m.at.y))
            continue;
        const double x = f.X(m.at.x), y = f.Y(m.at.y);
        // Marks in the right half get their text ending 10 pixels to the left of the centre,
        // others starting 10 to the right.
        const bool label_left = x > 0.5 * (f.left + f.right);
        // Marks are written outside the clipped group, so a ring at the edge stays whole. The
        // label sits 8 pixels above the centre, or 16 below it when the mark is within 16 pixels
        // of the top.
        out << "<circle cx=\"" << px(x) << "\" cy=\"" << px(y)
            << "\" r=\"5.5\" fill=\"none\" stroke=\"#1d1d1d\" stroke-width=\"1.4\"/>\n"
            << "<text x=\"" << px(label_left ? x - 10 : x + 10) << "\" y=\"" << px(y < f.top + 16 ? y + 16 : y - 8)
            << "\" font-size=\"12\" fill=\"#1d1d1d\" text-anchor=\"" << (label_left ? "end" : "start") << "\">"
            << escape(m.label) << "</text>\n";
    }
}

// The frame, the vertical ticks and label; the horizontal ticks only under
// the lowest panel.
void write_axes(std::ostream &out, const PanelFrame &f, const Ticks &tx, bool lowest, const std::string &y_label)
{
    rect(out, f, " fill=\"none\" stroke=\"#333333\" stroke-width=\"1\"");
    out << "<g font-size=\"12\" fill=\"#333333\">\n";
    for (const double v : f.y.ticks.values) {
        line(out, f.left - 5, f.Y(v), f.left, f.Y(v), " stroke=\"#333333\"");
        out << "<text x=\"" << px(f.left - 9) << "\" y=\"" << px(f.Y(v) + 4) << "\" text-anchor=\"end\">"
            << tick_label(v / f.y.unit, f.y.ticks.decimals) << "</text>\n";
    }
    // Both branches yield a temporary vector, which the range-for keeps alive for the whole loop;
    // the empty one skips it.
    for (const double x : lowest ? tx.values : std::vector<double>{}) {
        line(out, f.X(x), f.bottom, f.X(x), f.bottom + 5, " stroke=\"#333333\"");
        out << "<text x=\"" << px(f.X(x)) << "\" y=\"" << px(f.bottom + 19) << "\" text-anchor=\"middle\">"
            << tick_label(x, tx.decimals) << "</text>\n";
    }
    out << "</g>\n";
    // The text is turned about its own anchor point, so it stays centred on the panel's height and
    // reads upwards.
    const double label_x = f.left - 62, label_y = 0.5 * (f.top + f.bottom);
    out << "<text x=\"" << px(label_x) << "\" y=\"" << px(label_y)
        << "\" font-size=\"14\" font-style=\"italic\" text-anchor=\"middle\" fill=\"#222222\" transform=\"rotate(-90 "
        << px(label_x) << ' ' << px(label_y) << ")\">" << escape(y_label + f.y.unit_text) << "</text>\n";
}

void write_panel(std::ostream &out, const PanelPlot &plot, const Layout &l, std::size_t index, const Ticks &tx)
{
    const PlotPanel &panel = plot.panels[index];
    const double top = l.tops[index];
    // The top comes from the shared layout, the vertical scale from this panel's data alone, so
    // panels align horizontally but not in their values.
    const PanelFrame f{l.left, l.right, top, top + panel.height, plot.x_min, plot.x_max, panel_scale(panel)};
    write_grid(out, f, tx, panel.zero_line);
    write_curves(out, f, panel, "panel" + std::to_string(index));
    write_marks(out, f, panel.marks);
    write_axes(out, f, tx, index + 1 == plot.panels.size(), panel.y_label);
}

// The entries of every labelled series, right-aligned under the lowest panel.
void write_legend(std::ostream &out, const PanelPlot &plot, const Layout &l)
{
    // x is the right end of the next entry and moves left. Walking panels and series backwards
    // makes the finished row read in their original order.
    double x = l.right;
    const double y = l.bottom + 62;
    for (auto panel = plot.panels.rbegin(); panel != plot.panels.rend(); ++panel)
        for (auto s = panel->series.rbegin(); s != panel->series.rend(); ++s) {
            if (s->label.empty())
                continue;
            out << "<text x=\"" << px(x) << "\" y=\"" << px(y)
                << "\" font-size=\"12\" text-anchor=\"end\" fill=\"#333333\">" << escape(s->label) << "</text>\n";
            // Counts UTF-8 characters by skipping continuation bytes; the byte length would leave
            // too wide a gap after accented or Greek letters.
            std::size_t glyphs = 0;
            for (const char c : s->label)
                glyphs += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
            // Text width is estimated at 6.2 pixels a character. Ten characters ending at 924 put
            // the sample between 830 and 854, and the next entry ends at 808.
            const double x2 = x - 6.2 * static_cast<double>(glyphs) - 8, x1 = x2 - 24;
            const bool primary = s->colour == PlotSeries::Colour::primary;
            if (s->kind == PlotSeries::Kind::dots)
                out << "<circle cx=\"" << px(0.5 * (x1 + x2)) << "\" cy=\"" << px(y - 4) << "\" r=\"2.2\" fill=\""
                    << (primary ? primary_colour : reference_dot_colour) << "\"/>\n";
            else
                line(out, x1, y - 4, x2, y - 4, stroke(primary));
            x = x1 - 22;
        }
}

} // namespace

void write_panel_svg(std::ostream &out, const PanelPlot &given)
{
    // A copy, because the range may be widened below and the caller's plot must not change.
    PanelPlot plot = given;
    if (!(plot.x_max > plot.x_min)) {
        // One abscissa: a small window around it.
        const double pad = std::max(0.5, 0.05 * std::fabs(plot.x_min));
        // With both ends at 200 the pad is 10, giving 190 to 210; at 2 the minimum of 0.5 applies,
        // giving 1.5 to 2.5. This has to precede the ticks and the frames, which use the range.
        plot.x_min -= pad;
        plot.x_max += pad;
    }
    const Layout l = layout(plot);
    const Ticks tx = nice_ticks(plot.x_min, plot.x_max, static_cast<int>((l.right - l.left) / 90));

    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << px(l.width) << "\" height=\"" << px(l.height)
        << "\" viewBox=\"0 0 " << px(l.width) << ' ' << px(l.height) << "\" font-family=\"" << font << "\">\n";
    // This element is metadata that viewers may show as a name or tooltip; the visible heading is
    // drawn near the end.
    if (!plot.title.empty())
        out << "<title>" << escape(plot.title) << "</title>\n";
    out << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    for (std::size_t i = 0; i < plot.panels.size(); ++i)
        write_panel(out, plot, l, i, tx);
    out << "<text x=\"" << px(0.5 * (l.left + l.right)) << "\" y=\"" << px(l.bottom + 40)
        << "\" font-size=\"14\" font-style=\"italic\" text-anchor=\"middle\" fill=\"#222222\">" << escape(plot.x_label)
        << "</text>\n";
    write_legend(out, plot, l);

    out << "<text x=\"" << px(l.left) << "\" y=\"30\" font-size=\"18\" font-weight=\"bold\" fill=\"#1d1d1d\">"
        << escape(plot.title) << "</text>\n";
    double y = 53;
    // Cuts the subtitle at its newlines. At the last line find returns npos, which min turns into
    // the size, so at ends one past it and the loop stops. A trailing newline yields one empty
    // line.
    for (std::size_t at = 0; at <= plot.subtitle.size() && !plot.subtitle.empty();) {
        const std::size_t end = std::min(plot.subtitle.find('\n', at), plot.subtitle.size());
        out << "<text x=\"" << px(l.left) << "\" y=\"" << px(y) << "\" font-size=\"13\" fill=\"#555555\">"
            << escape(plot.subtitle.substr(at, end - at)) << "</text>\n";
        y += subtitle_leading;
        at = end + 1;
    }
    out << "</svg>\n";
}

} // namespace grin
