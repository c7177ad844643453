// svg.cpp -- the figure as SVG: frame, colour map (an embedded PNG clipped
// to the outlines), outlines, lines, axes, colour bar, legend, title.
#include "svg.h"

#include "png.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace grin {

namespace {

// ---- Page layout, in pixels ---------------------------------------------------

constexpr double page_width = 960;
constexpr double margin_left = 76;
// The bar starts 26 px right of the plot, is 16 wide, and its labels begin 8 further on, which
// leaves 78 px for their text.
constexpr double margin_right = 128; // the colour bar and its labels
constexpr double margin_top = 76;    // title and subtitle
// Tick labels sit 19 px below the plot, the axis label and legend 40 px below it.
constexpr double margin_bottom = 74; // ticks, axis label, legend
// Beyond this height write_svg() scales by height instead and makes the page narrower.
constexpr double max_plot_height = 600;
constexpr double subtitle_leading = 18;

constexpr const char *font = "DejaVu Sans, Helvetica, Arial, sans-serif";
constexpr const char *primary_colour = "#ff5533";
constexpr const char *secondary_colour = "#b0b0b0";

// ---- The colour scale ----------------------------------------------------------

// Viridis at ten even steps, interpolated linearly between them.
constexpr unsigned char viridis_stops[10][3] = {
    {0x44, 0x01, 0x54}, {0x48, 0x28, 0x78}, {0x3e, 0x4a, 0x89}, {0x31, 0x68, 0x8e},
    {0x26, 0x82, 0x8e}, {0x1f, 0x9e, 0x89}, {0x35, 0xb7, 0x79}, {0x6d, 0xcd, 0x59},
    {0xb4, 0xde, 0x2c}, {0xfd, 0xe7, 0x25}};

std::string hex_colour(const std::array<unsigned char, 3> &c)
{
    // Seven characters and the terminating zero: '#' and two digits for each of three bytes.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c[0], c[1], c[2]);
    return text;
}

// ---- The embedded image -------------------------------------------------------------

std::string base64(const std::string &in)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Testing i + 2 against the size, rather than i against size - 2, keeps inputs shorter than
    // two bytes from wrapping below zero.
    for (; i + 2 < in.size(); i += 3) {
        // The casts to unsigned char matter: a plain char of 0x80 or more may be negative and
        // would spill ones into the higher bits.
        const std::uint32_t v = std::uint32_t(static_cast<unsigned char>(in[i])) << 16 |
                                std::uint32_t(static_cast<unsigned char>(in[i + 1])) << 8 |
                                static_cast<unsigned char>(in[i + 2]);
        // Takes the 24 bits six at a time from the top: "Man" becomes "TWFu".
        for (int k = 18; k >= 0; k -= 6)
            out += digits[(v >> k) & 63];
    }
    // One or two bytes are left over. They are padded with zero bits and '=' to a full group of
    // four: "M" gives "TQ==", "Ma" gives "TWE=".
    if (i < in.size()) {
        std::uint32_t v = std::uint32_t(static_cast<unsigned char>(in[i])) << 16;
        if (i + 1 < in.size())
            v |= std::uint32_t(static_cast<unsigned char>(in[i + 1])) << 8;
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < in.size() ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// ---- Text ---------------------------------------------------------------------------

std::string escape(const std::string &s)
{
    std::string out;
    // Each character is replaced once and the output is not scanned again, so the '&' of an entity
    // is not itself escaped. Bytes of multi-byte UTF-8 characters match no case and pass through
    // unchanged.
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

// A coordinate in pixels, to a hundredth.
std::string px(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    std::string s = text;
    // The decimal point stops this loop, so 12.50 becomes 12.5 while 100.00 loses its decimals but
    // keeps the zeros of 100.
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    // A small negative such as -0.001 prints as "-0.00" and is trimmed to "-0".
    return s == "-0" ? "0" : s;
}

// A tick label with a typographic minus.
std::string tick_label(double v, int decimals)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    std::string s = text;
    if (s[0] == '-') {
        // A value that rounds to zero loses its sign: -0.001 at two decimals gives "0.00".
        if (s.find_first_not_of("-0.") == std::string::npos)
            return s.substr(1);
        return "\u2212" + s.substr(1);
    }
    return s;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    // Empty text gives no lines at all. The <= lets a trailing newline yield a last empty line, so
    // "a\n" is "a" and "".
    while (at <= text.size() && !text.empty()) {
        // With no newline left, find() returns npos and the minimum turns that into the end of the
        // text.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Characters of UTF-8 text (not its bytes).
std::size_t glyphs(const std::string &s)
{
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter
    // counts once.
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

// The font size, at most `size`, at which text of about `em` widths per
// character fits `room` pixels; never below 10.
double font_size(const std::string &text, double size, double em, double room)
{
    // For example, 120 characters at size 18 and 0.62 em take about 1339 px; in 868 px of room the
    // size becomes floor(11.67) = 11. Text that would need less than 10 overruns the room.
    const double wide = em * size * static_cast<double>(glyphs(text));
    return wide > room ? std::max(10.0, std::floor(size * room / wide)) : size;
}

// Fills NaN cells next to valued ones with their neighbours' mean, a few
// rings deep, so that smoothing the image at the clip edge blends in colours
// of the field rather than a background.
void bleed(std::vector<double> &v, int columns, int rows, int rings)
{
    for (int ring = 0; ring < rings; ++ring) {
        // Each ring reads v and writes to a copy. Filling in place would let a new value feed the
        // next cells of the same pass and smear colours in scan order.
        std::vector<double> next = v;
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < columns; ++i) {
                if (!std::isnan(v[std::size_t(j) * columns + i]))
                    continue;
                double sum = 0;
                int count = 0;
                for (int dj = -1; dj <= 1; ++dj)
                    for (int di = -1; di <= 1; ++di) {
                        const int ii = i + di, jj = j + dj;
                        if (ii < 0 || jj < 0 || ii >= columns || jj >= rows)
                            continue;
                        const double w = v[std::size_t(jj) * columns + ii];
                        if (!std::isnan(w)) {
                            sum += w;
                            ++count;
                        }
                    }
                // A cell with no valued neighbour stays NaN and may be reached by a later ring.
                if (count)
                    next[std::size_t(j) * columns + i] = sum / count;
            }
        v.swap(next);
    }
}

} // namespace

std::array<unsigned char, 3> viridis(double t)
{
    // Written as a negation so that NaN becomes 0 too; converting NaN to an integer below would be
    // undefined.
    if (!(t > 0))
        t = 0;
    if (t > 1)
        t = 1;
    const double x = t * 9;
    // The cap at 8 keeps k + 1 inside the table: t = 1 gives x = 9, so k = 8 and f = 1, the last
    // stop exactly. For t = 0.5, x is 4.5 and the colour is halfway between stops 4 and 5,
    // #23908c.
    const int k = std::min(8, static_cast<int>(x));
    const double f = x - k;
    std::array<unsigned char, 3> c;
    for (int i = 0; i < 3; ++i)
        c[i] = static_cast<unsigned char>(
            std::lround(viridis_stops[k][i] + f * (viridis_stops[k + 1][i] - viridis_stops[k][i])));
    return c;
}

// Picks a step of 1, 2, 5 or 10 times a power of ten and lists its multiples within the range. For
// 0 to 10 with target 6, the raw step is 1.67 and the power 1; steps 10, 5, 2 and 1 would give 2,
// 3, 6 and 11 ticks, so the step is 2.
Ticks nice_ticks(double lo, double hi, int target)
{
    Ticks ticks;
    // An empty, reversed, NaN or infinite range returns no ticks; callers must cope with an empty
    // list.
    if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi))
        return ticks;
    // Of the round steps near (hi - lo) / target, the one whose count of
    // ticks is nearest the target; the larger step on a tie.
    auto count = [&](double step) {
        // The 1e-9 of a step keeps a tick that lies on an end of the range from being lost to
        // rounding.
        return std::floor(hi / step + 1e-9) - std::ceil(lo / step - 1e-9) + 1;
    };
    const double raw = (hi - lo) / std::max(1, target);
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 0, best = HUGE_VAL;
    // Goes from the largest step down; with the strict comparison below, that order is what gives
    // a tie to the larger step.
    for (const double m : {10.0, 5.0, 2.0, 1.0}) {
        const double miss = std::fabs(count(m * mag) - target);
        if (miss < best) {
            best = miss;
            step = m * mag;
        }
    }
    // Decimals needed to print the step: 0.5 gives 1, 0.02 gives 2, and steps of 1 or more give 0.
    // The small addend guards against a logarithm landing just under a whole number.
    ticks.decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    const double first = std::ceil(lo / step - 1e-9);
    // Each tick is computed as k * step instead of by repeated addition, so rounding errors do not
    // build up along the axis.
    for (double k = first; k * step <= hi + step * 1e-9; k += 1)
        ticks.values.push_back(k * step);
    return ticks;
}

// Works out the scale and the colour range first, then writes the elements from back to front,
// since SVG paints in document order. Moving a block changes what covers what. x_max must exceed
// x_min, because the scale divides by that span.
void write_svg(std::ostream &out, const Figure &f)
{
    // Equal scale on both axes: as wide as the page allows, unless that
    // makes the plot too tall.
    const double span_x = f.x_max - f.x_min, span_y = f.y_max - f.y_min;
    // The full width leaves 960 - 76 - 128 = 756 px. A 10 by 5 window gets 75.6 px per unit and is
    // 378 high; a 10 by 10 one would be 756 high, so it drops to 60 px per unit and 600 by 600.
    double plot_w = page_width - margin_left - margin_right;
    double s = plot_w / span_x;
    double plot_h = s * span_y;
    if (plot_h > max_plot_height) {
        s = max_plot_height / span_y;
        plot_h = max_plot_height;
        plot_w = s * span_x;
    }
    // The count is converted to double before 1 is taken off; as an unsigned number, an empty
    // subtitle's 0 - 1 would wrap to a huge value.
    const double extra_lines = std::max<double>(0, static_cast<double>(lines_of(f.subtitle).size()) - 1);
    const double width = margin_left + plot_w + margin_right;
    const double top = margin_top + subtitle_leading * extra_lines;
    const double height = top + plot_h + margin_bottom;
    const double left = margin_left, right = left + plot_w, bottom = top + plot_h;
    auto X = [&](double x) { return left + (x - f.x_min) * s; };
    // SVG's y grows downwards, so y_max maps to the top edge.
    auto Y = [&](double y) { return top + (f.y_max - y) * s; };

    // The colour range: the values that are there.
    double v_lo = std::numeric_limits<double>::infinity(), v_hi = -v_lo;
    for (const double v : f.grid.values)
        if (std::isfinite(v)) {
            v_lo = std::min(v_lo, v);
            v_hi = std::max(v_hi, v);
        }
    // With no finite value the limits are still +infinity and -infinity, the test fails, and both
    // colour map and bar are left out.
    const bool have_grid = v_lo <= v_hi && f.grid.columns > 0 && f.grid.rows > 0;
    if (have_grid && !(v_hi - v_lo > 1e-12 * std::max(1.0, std::fabs(v_hi)))) {
        // A constant field: a small band around it, the colour in the middle.
        const double pad = std::max(1e-3, 1e-3 * std::fabs(v_hi));
        v_lo -= pad;
        v_hi += pad;
    }
    if (have_grid) {
        // Ends on round values when they are near, so that the bar is
        // labelled at both ends.
        const Ticks t = nice_ticks(v_lo, v_hi, 6);
        if (t.values.size() >= 2) {
            // Values from 1.305 to 1.5 get ticks every 0.05 from 1.35, and near is 0.0156. The
            // tick below, 1.30, is only 0.005 away, so the low end moves there; 1.55 is 0.05 away,
            // so the high end stays.
            const double step = t.values[1] - t.values[0], near = 0.08 * (v_hi - v_lo);
            if (v_lo - (t.values.front() - step) < near)
                v_lo = t.values.front() - step;
            if ((t.values.back() + step) - v_hi < near)
                v_hi = t.values.back() + step;
        }
    }
    auto T = [&](double v) { return (v - v_lo) / (v_hi - v_lo); };

    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\""
        << " width=\"" << px(width) << "\" height=\"" << px(height) << "\" viewBox=\"0 0 "
        << px(width) << ' ' << px(height) << "\" font-family=\"" << font << "\">\n";
    if (!f.title.empty())
        out << "<title>" << escape(f.title) << "</title>\n";

    // Clip paths: the window, and the outlines.
    out << "<defs>\n<clipPath id=\"window\"><rect x=\"" << px(left) << "\" y=\"" << px(top)
        << "\" width=\"" << px(plot_w) << "\" height=\"" << px(plot_h) << "\"/></clipPath>\n";
    std::string outline_path;
    for (const auto &poly : f.outlines) {
        // The first point moves, the rest draw lines, and Z closes the polygon. All outlines share
        // one path, used both as the clip and as the drawn contour.
        for (std::size_t i = 0; i < poly.size(); ++i)
            outline_path += (i ? "L" : "M") + px(X(poly[i].x)) + "," + px(Y(poly[i].y));
        if (!poly.empty())
            outline_path += "Z";
    }
    out << "<clipPath id=\"element\"><path d=\"" << outline_path << "\"/></clipPath>\n";
    // Runs from y = 1 to y = 0, bottom to top, so low values are at the foot of the bar.
    out << "<linearGradient id=\"scale\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">\n";
    // Stops fall every 0.05, which px() writes exactly with its two decimals.
    for (int i = 0; i <= 20; ++i)
        out << "<stop offset=\"" << px(i / 20.0) << "\" stop-color=\"" << hex_colour(viridis(i / 20.0))
            << "\"/>\n";
    out << "</linearGradient>\n</defs>\n";

    out << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    out << "<rect x=\"" << px(left) << "\" y=\"" << px(top) << "\" width=\"" << px(plot_w)
        << "\" height=\"" << px(plot_h) << "\" fill=\"#f7f7f5\"/>\n";

    // Grid lines at the ticks, under everything.
    const Ticks tx = nice_ticks(f.x_min, f.x_max, std::max(4, static_cast<int>(plot_w / 90)));
    const Ticks ty = nice_ticks(f.y_min, f.y_max, std::max(3, static_cast<int>(plot_h / 90)));
    out << "<g stroke=\"#e2e2de\" stroke-width=\"1\">\n";
    for (const double x : tx.values)
        out << "<line x1=\"" << px(X(x)) << "\" y1=\"" << px(top) << "\" x2=\"" << px(X(x))
            << "\" y2=\"" << px(bottom) << "\"/>\n";
    for (const double y : ty.values)
        out << "<line x1=\"" << px(left) << "\" y1=\"" << px(Y(y)) << "\" x2=\"" << px(right)
            << "\" y2=\"" << px(Y(y)) << "\"/>\n";
    out << "</g>\n";

    // The colour map.
    if (have_grid) {
        const SampledGrid &g = f.grid;
        std::vector<double> v = g.values;
        // Makes the copy exactly columns * rows long, padding with NaN, so the indexing in bleed()
        // and below stays in range whatever length the values came in.
        v.resize(std::size_t(g.columns) * g.rows, std::nan(""));
        bleed(v, g.columns, g.rows, 3);
        std::vector<unsigned char> rgb(std::size_t(g.columns) * g.rows * 3);
        for (int j = 0; j < g.rows; ++j)
            for (int i = 0; i < g.columns; ++i) {
                // Image rows run from the top down and the grid's from y_min up, so the row index
                // is flipped.
                const double value = v[std::size_t(g.rows - 1 - j) * g.columns + i];
                // A pixel still NaN after the bleed needs some colour and takes the middle of the
                // scale.
                const auto c = viridis(std::isnan(value) ? 0.5 : T(value));
                std::copy(c.begin(), c.end(), &rgb[(std::size_t(j) * g.columns + i) * 3]);
            }
        // With preserveAspectRatio "none" the image fills the grid's rectangle exactly, even when
        // its cells are not square.
        out << "<image clip-path=\"url(#element)\" x=\"" << px(X(g.x_min)) << "\" y=\""
            << px(Y(g.y_max)) << "\" width=\"" << px((g.x_max - g.x_min) * s) << "\" height=\""
            << px((g.y_max - g.y_min) * s) << "\" preserveAspectRatio=\"none\""
            << " xlink:href=\"data:image/png;base64,"
            << base64(encode_png(g.columns, g.rows, rgb)) << "\"/>\n";
    }
    if (!outline_path.empty())
        out << "<path d=\"" << outline_path
            << "\" fill=\"none\" stroke=\"#1d1d1d\" stroke-width=\"1.6\" stroke-linejoin=\"round\"/>\n";

    // The lines: secondary ones first, so the primary ones stay on top.
    out << "<g clip-path=\"url(#window)\" fill=\"none\" stroke-linejoin=\"round\" "
           "stroke-linecap=\"round\">\n";
    for (const LineStyle style : {LineStyle::secondary, LineStyle::primary})
        for (const Polyline &line : f.lines) {
            // A line of fewer than two points has nothing to draw.
            if (line.style != style || line.points.size() < 2)
                continue;
            out << "<polyline points=\"";
            for (std::size_t i = 0; i < line.points.size(); ++i)
                out << (i ? " " : "") << px(X(line.points[i].x)) << ',' << px(Y(line.points[i].y));
            if (style == LineStyle::primary)
                out << "\" stroke=\"" << primary_colour << "\" stroke-width=\"1.5\"/>\n";
            else
                out << "\" stroke=\"" << secondary_colour
                    << "\" stroke-width=\"1.3\" stroke-dasharray=\"5 4\"/>\n";
        }
    out << "</g>\n";

    // Frame, ticks and their labels.
    out << "<rect x=\"" << px(left) << "\" y=\"" << px(top) << "\" width=\"" << px(plot_w)
        << "\" height=\"" << px(plot_h) << "\" fill=\"none\" stroke=\"#333333\" stroke-width=\"1\"/>\n";
    out << "<g stroke=\"#333333\" stroke-width=\"1\">\n";
    for (const double x : tx.values)
        out << "<line x1=\"" << px(X(x)) << "\" y1=\"" << px(bottom) << "\" x2=\"" << px(X(x))
            << "\" y2=\"" << px(bottom + 5) << "\"/>\n";
    for (const double y : ty.values)
        out << "<line x1=\"" << px(left - 5) << "\" y1=\"" << px(Y(y)) << "\" x2=\"" << px(left)
            << "\" y2=\"" << px(Y(y)) << "\"/>\n";
    out << "</g>\n<g font-size=\"12\" fill=\"#333333\">\n";
    for (const double x : tx.values)
        out << "<text x=\"" << px(X(x)) << "\" y=\"" << px(bottom + 19)
            << "\" text-anchor=\"middle\">" << tick_label(x, tx.decimals) << "</text>\n";
    // The 4 px added to y lower the baseline so that 12 px digits look centred on their tick.
    for (const double y : ty.values)
        out << "<text x=\"" << px(left - 9) << "\" y=\"" << px(Y(y) + 4)
            << "\" text-anchor=\"end\">" << tick_label(y, ty.decimals) << "</text>\n";
    out << "</g>\n";
    out << "<text x=\"" << px(0.5 * (left + right)) << "\" y=\"" << px(bottom + 40)
        << "\" font-size=\"14\" font-style=\"italic\" text-anchor=\"middle\" fill=\"#222222\">"
        << escape(f.x_label) << "</text>\n";
    // Rotated about its own anchor point, so the label reads upwards and stays centred on the
    // plot's height.
    out << "<text x=\"" << px(left - 50) << "\" y=\"" << px(0.5 * (top + bottom))
        << "\" font-size=\"14\" font-style=\"italic\" text-anchor=\"middle\" fill=\"#222222\""
        << " transform=\"rotate(-90 " << px(left - 50) << ' ' << px(0.5 * (top + bottom)) << ")\">"
        << escape(f.y_label) << "</text>\n";

    // The colour bar, as tall as the plot up to a limit, centred beside it.
    if (have_grid) {
        // A plot 378 px high gets a 320 px bar that starts 29 px below the plot's top.
        const double bar_h = std::min(plot_h, 320.0), bar_w = 16;
        const double bar_x = right + 26, bar_top = top + 0.5 * (plot_h - bar_h);
        out << "<rect x=\"" << px(bar_x) << "\" y=\"" << px(bar_top) << "\" width=\"" << px(bar_w)
            << "\" height=\"" << px(bar_h)
            << "\" fill=\"url(#scale)\" stroke=\"#333333\" stroke-width=\"1\"/>\n";
        // Computed afresh because the range may have been widened to round ends since the first
        // call.
        const Ticks tv = nice_ticks(v_lo, v_hi, 6);
        out << "<g font-size=\"12\" fill=\"#333333\">\n";
        for (const double v : tv.values) {
            // The high end is at the top, matching the direction of the gradient.
            const double y = bar_top + bar_h * (1 - T(v));
            out << "<line x1=\"" << px(bar_x + bar_w) << "\" y1=\"" << px(y) << "\" x2=\""
                << px(bar_x + bar_w + 5) << "\" y2=\"" << px(y)
                << "\" stroke=\"#333333\" stroke-width=\"1\"/>\n"
                << "<text x=\"" << px(bar_x + bar_w + 8) << "\" y=\"" << px(y + 4) << "\">"
                << tick_label(v, tv.decimals) << "</text>\n";
        }
        out << "</g>\n<text x=\"" << px(bar_x + 0.5 * bar_w) << "\" y=\"" << px(bar_top - 10)
            << "\" font-size=\"14\" font-style=\"italic\" text-anchor=\"middle\" fill=\"#222222\">"
            << escape(f.value_label) << "</text>\n";
    }

    // Legend, bottom right under the plot: only when there are two kinds
    // of line to tell apart.
    bool primary = false, secondary = false;
    // The conditional picks which of the two flags to set.
    for (const Polyline &line : f.lines)
        (line.style == LineStyle::primary ? primary : secondary) = true;
    double legend_x = right;
    const double legend_y = bottom + 40;
    // Laid out from right to left, so the secondary entry ends at the plot's right edge and the
    // primary one stands to its left.
    for (const LineStyle style : {LineStyle::secondary, LineStyle::primary}) {
        const std::string &label = style == LineStyle::primary ? f.primary_label : f.secondary_label;
        if (label.empty() || !(primary && secondary))
            continue;
        // Right-aligned entries: text end at legend_x, sample line before it.
        out << "<text x=\"" << px(legend_x) << "\" y=\"" << px(legend_y)
            << "\" font-size=\"12\" text-anchor=\"end\" fill=\"#333333\">" << escape(label)
            << "</text>\n";
        // No font metrics are at hand, so the width is estimated. A 10-character label counts as
        // 68 px, its 24 px sample runs from 100 to 76 px left of legend_x, and the next entry ends
        // 122 px left of it.
        const double text_w = 6.8 * static_cast<double>(glyphs(label)); // rough width at 12 px
        const double x1 = legend_x - text_w - 32, x2 = legend_x - text_w - 8;
        out << "<line x1=\"" << px(x1) << "\" y1=\"" << px(legend_y - 4) << "\" x2=\"" << px(x2)
            << "\" y2=\"" << px(legend_y - 4) << "\" stroke=\""
            << (style == LineStyle::primary ? primary_colour : secondary_colour)
            << "\" stroke-width=\"1.6\""
            << (style == LineStyle::secondary ? " stroke-dasharray=\"5 4\"" : "") << "/>\n";
        legend_x = x1 - 22;
    }

    // Title and subtitle, smaller when they would not fit the page.
    const double room = width - left - 16;
    out << "<text x=\"" << px(left) << "\" y=\"30\" font-size=\"" << px(font_size(f.title, 18, 0.62, room))
        << "\" font-weight=\"bold\" fill=\"#1d1d1d\">" << escape(f.title) << "</text>\n";
    double line_y = 53;
    // Each line is fitted on its own, so a long one shrinks without the others. The step down
    // equals the height that top gained per extra line, which keeps the last line the same
    // distance above the plot.
    for (const std::string &line : lines_of(f.subtitle)) {
        out << "<text x=\"" << px(left) << "\" y=\"" << px(line_y) << "\" font-size=\""
            << px(font_size(line, 13, 0.56, room)) << "\" fill=\"#555555\">" << escape(line)
            << "</text>\n";
        line_y += subtitle_leading;
    }
    out << "</svg>\n";
}

} // namespace grin
