// svg_plot.cpp -- page, title block, plot frame and legend.
#include "svg_plot.h"

#include <algorithm>
#include <cmath>

#include "svg_text.h"

namespace grin::svg {

namespace {

// Shared by the frame's outline, its tick marks and the tick numbers, so the three change
// together.
constexpr const char *frame_colour = "#333333";
constexpr double legend_font = 12;
// legend_sample and legend_gap are used twice: entry_width measures with them and write_legend
// draws with them. An entry's text starts 24 + 8 = 32 px from its left edge in both.
constexpr double legend_sample = 24; // the sample line
constexpr double legend_gap = 8;     // sample line to text
constexpr double legend_spacing = 22; // between entries

// The text's part is an estimate from text_width, so legend_rows lays out entries by estimated
// widths rather than by what a viewer renders.
double entry_width(const LineStyle &style)
{
    return legend_sample + legend_gap + text_width(style.label, legend_font, 0.54);
}

// Returns bare attributes with no space at either end; the caller puts one before them.
std::string stroke(const LineStyle &style)
{
    std::string s = "stroke=\"" + escape(style.colour) + "\" stroke-width=\"" + px(style.width) + "\"";
    // Without the dash attribute SVG draws a solid line, so an empty pattern simply leaves it out.
    if (!style.dashes.empty())
        s += " stroke-dasharray=\"" + escape(style.dashes) + "\"";
    return s;
}

} // namespace

// ---- The page -------------------------------------------------------------------

void write_page_start(std::ostream &out, double width, double height, const std::string &title)
{
    // The viewBox repeats the width and height, which makes one user unit one pixel: coordinates
    // elsewhere can be given in page pixels.
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\""
        << " width=\"" << px(width) << "\" height=\"" << px(height) << "\" viewBox=\"0 0 "
        << px(width) << ' ' << px(height) << "\" font-family=\"" << font << "\">\n";
    if (!title.empty())
        out << "<title>" << escape(title) << "</title>\n";
    // SVG paints in document order, so the white sheet has to come before anything drawn on the
    // page.
    out << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
}

// Closes the element opened by write_page_start; everything drawn must be written between the two
// calls.
void write_page_end(std::ostream &out) { out << "</svg>\n"; }

namespace {

// Digits are 0.64 em wide in the fonts named: a subtitle of numbers is
// measured at nearly that.
constexpr double subtitle_size = 13, subtitle_em = 0.62, smallest_subtitle = 11.5;
// The title is never smaller than the subtitle: a long one takes two lines.
constexpr double title_size = 18, smallest_title = 15, title_em = 0.62, title_leading = 22;

// Pieces of `line` split at `separator` (kept at the end of each piece but
// the last, less its trailing spaces), packed greedily while they fit.
std::vector<std::string> pack(const std::string &line, const std::string &separator, double room)
{
    // With ", " as separator, "a, b, c" gives the pieces "a, ", "b, " and "c". A line without the
    // separator is a single piece.
    std::vector<std::string> pieces;
    std::size_t at = 0;
    for (std::size_t next; (next = line.find(separator, at)) != std::string::npos; at = next + separator.size())
        pieces.push_back(line.substr(at, next + separator.size() - at));
    pieces.push_back(line.substr(at));
    // Starting from one empty line keeps lines.back() valid. The first piece joins that line
    // whatever its width, so a piece too long for the room does not leave a blank line before it.
    std::vector<std::string> lines{""};
    for (const std::string &piece : pieces) {
        const std::string longer = lines.back() + piece;
        // Packing measures at the full 13 px, although break_line only breaks what fails to fit at
        // 11.5 px. Once a line has to be broken, its parts are therefore filled for the larger
        // size, and only a piece too long by itself calls for shrinking.
        if (!lines.back().empty() && text_width(longer, subtitle_size, subtitle_em) > room)
            lines.push_back(piece);
        else
            lines.back() = longer;
    }
    // A line broken after a middle dot ends at the text before it.
    for (std::string &l : lines) {
        // For a line of nothing but spaces the search gives npos, and npos + 1 wraps to 0, so the
        // whole line is erased.
        l.erase(l.find_last_not_of(' ') + 1);
        // Held as a string because the dot can take more than one byte; the test below compares
        // that many bytes at the end of the line.
        const std::string dot = "\u00b7";
        // "f = 5   ·" becomes "f = 5": the dot goes, and the spaces before it. Requiring the line
        // to be longer than the dot keeps the start position of the backward search from wrapping
        // below zero.
        if (l.size() > dot.size() && l.compare(l.size() - dot.size(), dot.size(), dot) == 0)
            l.erase(l.find_last_not_of(' ', l.size() - dot.size() - 1) + 1);
    }
    return lines;
}

// `line` as lines that fit, broken at the first of the separators that
// does it, then the next within a piece still too long.
void break_line(const std::string &line, const char *const *separators, double room, std::vector<std::string> &out)
{
    // The null at the end of the separator list stops the recursion. A line that reaches it is
    // kept whole, even if it is still too wide.
    if (text_width(line, smallest_subtitle, subtitle_em) <= room || !*separators) {
        out.push_back(line);
        return;
    }
    // Each piece is tested afresh against the room, and only one still too long goes on to the
    // next, finer separator. Where a separator does not occur, pack hands back the one line and
    // the next separator gets its turn.
    for (const std::string &piece : pack(line, *separators, room))
        break_line(piece, separators + 1, room, out);
}

} // namespace

std::vector<std::string> subtitle_lines(const std::string &subtitle, double room)
{
    // Shrinking to 11.5 px is enough for most lines; a longer one breaks at
    // its wide gaps, a piece still too long at its commas, then its spaces.  The width
    // of text is an estimate: a twentieth is kept spare.
    static const char *const separators[] = {"   \u00b7   ", ",   ", "   ", ", ", " ", nullptr};
    // Collects the pieces of every given line in reading order; a break in the subtitle itself is
    // kept.
    std::vector<std::string> out;
    for (const std::string &line : split_lines(subtitle))
        break_line(line, separators, 0.95 * room, out);
    return out;
}

// Breaks only after commas, and only when the title is too wide at its smallest size. A title with
// no ", " in it stays on one line.
std::vector<std::string> title_lines(const std::string &title, double room)
{
    if (text_width(title, smallest_title, title_em) <= room)
        return {title};
    std::vector<std::string> lines{""};
    std::size_t at = 0;
    // After the last piece next is npos and at wraps to a meaningless value, but the condition is
    // checked before at is used again.
    for (std::size_t next = 0; next != std::string::npos; at = next + 2) {
        next = title.find(", ", at);
        // The piece keeps its comma and drops the space after it: "Lens A, 5 mm" gives "Lens A,"
        // and "5 mm". The space is put back only when two pieces share a line.
        const std::string piece = title.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at);
        const std::string longer = lines.back() + (lines.back().empty() ? "" : " ") + piece;
        if (!lines.back().empty() && text_width(longer, smallest_title, title_em) > room)
            lines.push_back(piece);
        else
            lines.back() = longer;
    }
    return lines;
}

// Counts lines at narrowest_title_room, while write_title breaks them at the room of its own page.
// The constants here must follow the baselines in write_title. One title line with two subtitle
// lines takes 76 + 18 = 94 px; a second title line adds 22.
double title_height(const std::string &title, const std::string &subtitle)
{
    const double lines = static_cast<double>(subtitle_lines(subtitle, narrowest_title_room).size());
    const double titles = static_cast<double>(title_lines(title, narrowest_title_room).size());
    // The last subtitle line's baseline, 53 + 18 (lines - 1), and 23 under it.
    return 76 + title_leading * (titles - 1) + subtitle_leading * std::max(0.0, lines - 1);
}

void write_title(std::ostream &out, const std::string &title, const std::string &subtitle,
                 double left, double page_width)
{
    // Leaves 16 px free at the right edge: a 960 px page with its text at 100 has 844 px of room.
    const double room = page_width - left - 16;
    const std::vector<std::string> titles = title_lines(title, room);
    double size = title_size;
    // All title lines share one size, the smallest that any of them needs, but never below 15 px.
    for (const std::string &line : titles)
        size = std::min(size, std::max(smallest_title, font_size(line, title_size, title_em, room)));
    double y = 30;
    for (const std::string &line : titles) {
        out << "<text x=\"" << px(left) << "\" y=\"" << px(y) << "\" font-size=\"" << px(size)
            << "\" font-weight=\"bold\" fill=\"#1d1d1d\">" << escape(with_minus_signs(line)) << "</text>\n";
        y += title_leading;
    }
    // One size for every subtitle line: the smallest any of them needs.
    const std::vector<std::string> lines = subtitle_lines(subtitle, room);
    size = subtitle_size;
    for (const std::string &line : lines)
        size = std::min(size, std::max(smallest_subtitle, font_size(line, subtitle_size, subtitle_em, room)));
    // The loop has already moved one title leading past the last title line, so this nets 23 px
    // below it. With one title line that is 30 + 23 = 53, the first subtitle baseline title_height
    // counts on.
    y += 23 - title_leading;
    for (const std::string &line : lines) {
        out << "<text x=\"" << px(left) << "\" y=\"" << px(y) << "\" font-size=\"" << px(size)
            << "\" fill=\"#555555\">" << escape(with_minus_signs(line)) << "</text>\n";
        y += subtitle_leading;
    }
}

// ---- A plot ---------------------------------------------------------------------

void padded_range(const std::vector<double> &v, bool with_zero, double &lo, double &hi)
{
    // The incoming lo and hi are ignored. Starting at zero makes the range include it; starting at
    // the infinities lets the first finite value set both ends.
    lo = with_zero ? 0 : HUGE_VAL;
    hi = with_zero ? 0 : -HUGE_VAL;
    for (const double x : v)
        if (std::isfinite(x)) {
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    // Still inverted means no finite value was found; the range then collapses to zero and is
    // widened below.
    if (!(lo <= hi))
        lo = hi = 0;
    // Values from 2 to 12 give 1 to 13. A lone 5 gives 4.5 to 5.5, and all zeros give a millionth
    // either side, so the range keeps some width to divide by.
    const double span = hi - lo, pad = span > 0 ? 0.1 * span : std::max(1e-6, 0.1 * std::fabs(hi));
    lo -= pad;
    hi += pad;
}

PlotTicks plot_ticks(const PlotFrame &f, int across, int up)
{
    // A count of zero or less asks for one chosen by size, about a tick per 90 px: a plot 824 px
    // wide asks for 9, and one 300 px high for 3.
    if (across <= 0)
        across = std::max(4, static_cast<int>(f.width / 90));
    if (up <= 0)
        up = std::max(3, static_cast<int>(f.height / 90));
    // Fewer ticks across while their labels would touch.
    Ticks x = nice_ticks(f.x_min, f.x_max, across);
    // Each pass asks for one tick fewer, so the loop must end. With fewer than two ticks no labels
    // can touch, and there is no second value to measure to.
    while (across > 1 && x.values.size() >= 2) {
        double widest = 0;
        for (const double v : x.values)
            widest = std::max(widest, text_width(tick_label(v, x.decimals), 12, 0.6));
        // Labels need 8 px between them: at 40 px wide, the first two ticks must be at least 48 px
        // apart.
        if (widest + 8 <= f.x(x.values[1]) - f.x(x.values[0]))
            break;
        x = nice_ticks(f.x_min, f.x_max, --across);
    }
    return {x, nice_ticks(f.y_min, f.y_max, up)};
}

// Belongs inside the page's defs. Curves refer to the rectangle by this id, so it must be unique
// on the page; write_panel_svg numbers its panels for that.
void write_clip_rect(std::ostream &out, const std::string &id, const PlotFrame &f)
{
    out << "<clipPath id=\"" << id << "\"><rect x=\"" << px(f.left) << "\" y=\"" << px(f.top)
        << "\" width=\"" << px(f.width) << "\" height=\"" << px(f.height) << "\"/></clipPath>\n";
}

// Goes before the curves, which then lie over the fill and the grid; write_plot_frame follows
// them, so that its outline is not covered.
void write_plot_background(std::ostream &out, const PlotFrame &f, const PlotTicks &t)
{
    out << "<rect x=\"" << px(f.left) << "\" y=\"" << px(f.top) << "\" width=\"" << px(f.width)
        << "\" height=\"" << px(f.height) << "\" fill=\"#f7f7f5\"/>\n";
    out << "<g stroke=\"#e2e2de\" stroke-width=\"1\">\n";
    for (const double x : t.x.values)
        out << "<line x1=\"" << px(f.x(x)) << "\" y1=\"" << px(f.top) << "\" x2=\"" << px(f.x(x))
            << "\" y2=\"" << px(f.bottom()) << "\"/>\n";
    for (const double y : t.y.values)
        out << "<line x1=\"" << px(f.left) << "\" y1=\"" << px(f.y(y)) << "\" x2=\"" << px(f.right())
            << "\" y2=\"" << px(f.y(y)) << "\"/>\n";
    out << "</g>\n";
}

void write_plot_frame(std::ostream &out, const PlotFrame &f, const PlotTicks &t,
                      const std::string &x_label, const std::string &y_label, double y_label_gap)
{
    // Unfilled, because it is drawn after the curves and a fill would hide them.
    out << "<rect x=\"" << px(f.left) << "\" y=\"" << px(f.top) << "\" width=\"" << px(f.width)
        << "\" height=\"" << px(f.height) << "\" fill=\"none\" stroke=\"" << frame_colour
        << "\" stroke-width=\"1\"/>\n";
    out << "<g stroke=\"" << frame_colour << "\" stroke-width=\"1\">\n";
    // An empty list of x values leaves out both these marks and their numbers; write_panel_svg
    // clears it for all but the lowest panel.
    for (const double x : t.x.values)
        out << "<line x1=\"" << px(f.x(x)) << "\" y1=\"" << px(f.bottom()) << "\" x2=\"" << px(f.x(x))
            << "\" y2=\"" << px(f.bottom() + 5) << "\"/>\n";
    for (const double y : t.y.values)
        out << "<line x1=\"" << px(f.left - 5) << "\" y1=\"" << px(f.y(y)) << "\" x2=\"" << px(f.left)
            << "\" y2=\"" << px(f.y(y)) << "\"/>\n";
    out << "</g>\n<g font-size=\"12\" fill=\"" << frame_colour << "\">\n";
    for (const double x : t.x.values)
        out << "<text x=\"" << px(f.x(x)) << "\" y=\"" << px(f.bottom() + 19)
            << "\" text-anchor=\"middle\">" << tick_label(x, t.x.decimals) << "</text>\n";
    // The y given is the text's baseline; 4 px lower brings the 12 px digits level with their
    // tick.
    for (const double y : t.y.values)
        out << "<text x=\"" << px(f.left - 9) << "\" y=\"" << px(f.y(y) + 4)
            << "\" text-anchor=\"end\">" << tick_label(y, t.y.decimals) << "</text>\n";
    out << "</g>\n";
    // The rotated label's baseline is its right-hand edge but for the
    // descenders (a quarter of 14 px): it stays clear of the widest tick
    // label ("−0.0005" was hidden under it), however far that reaches.
    double widest = 0;
    for (const double y : t.y.values)
        widest = std::max(widest, text_width(tick_label(y, t.y.decimals), 12, 0.6));
    // With the frame at 100 and a gap of 64 the label sits at 36. Tick labels 60 px wide would
    // reach it, so it moves to 100 - 9 - 60 - 8 = 23.
    const double label_x = std::min(f.left - y_label_gap, f.left - 9 - widest - 8),
                 middle = 0.5 * (f.top + f.bottom());
    out << "<text x=\"" << px(0.5 * (f.left + f.right())) << "\" y=\"" << px(f.bottom() + 40)
        << "\" font-size=\"14\" font-style=\"italic\" text-anchor=\"middle\" fill=\"#222222\">"
        << escape(x_label) << "</text>\n";
    // Rotated about its own anchor point, so the label stays centred on the frame's height.
    out << "<text x=\"" << px(label_x) << "\" y=\"" << px(middle)
        << "\" font-size=\"14\" font-style=\"italic\" text-anchor=\"middle\" fill=\"#222222\""
        << " transform=\"rotate(-90 " << px(label_x) << ' ' << px(middle) << ")\">"
        << escape(y_label) << "</text>\n";
}

// Sits 12 px above the frame, so the caller's layout has to leave room there.
void write_panel_title(std::ostream &out, const PlotFrame &f, const std::string &title)
{
    out << "<text x=\"" << px(f.left) << "\" y=\"" << px(f.top - 12)
        << "\" font-size=\"13\" font-weight=\"bold\" fill=\"#1d1d1d\">" << escape(title) << "</text>\n";
}

const LineStyle &style_of(const std::vector<LineStyle> &styles, std::size_t index)
{
    // Static, so that the returned reference outlives the call. The other reference points into
    // the caller's list and lasts only as long as that does.
    static const LineStyle default_style;
    return index < styles.size() ? styles[index] : default_style;
}

void write_polyline(std::ostream &out, const PlotFrame &f, const std::vector<PlotPoint> &points,
                    const LineStyle &style)
{
    out << "<polyline points=\"";
    for (std::size_t i = 0; i < points.size(); ++i)
        out << (i ? " " : "") << px(f.x(points[i].x)) << ',' << px(f.y(points[i].y));
    // SVG fills a polyline by default, as if its ends were joined; turning the fill off leaves
    // just the curve.
    out << "\" fill=\"none\" " << stroke(style) << "/>\n";
}

// ---- A legend -------------------------------------------------------------------

std::vector<LegendEntry> legend_rows(const std::vector<LineStyle> &styles, const LegendPlaces &at)
{
    // Starting one spacing below zero cancels the one added before the first entry: widths of 80
    // and 100 total 80 + 22 + 100 = 202.
    double total = -legend_spacing;
    for (const LineStyle &s : styles)
        total += legend_spacing + entry_width(s);
    // The place beside the axis label is used only if every entry fits there in a single row;
    // otherwise all of them move to the rows below.
    const bool beside = total <= at.first_right - at.first_left;
    const double right = beside ? at.first_right : at.rows_right;
    // Rows: filled in order, each then right-aligned.
    std::vector<std::vector<const LineStyle *>> rows;
    double used = 0;
    for (const LineStyle &s : styles) {
        const double w = entry_width(s);
        // An entry too wide for the room still gets a row to itself. With 200 px of room, widths
        // 80, 100 and 60 make two rows: 80 alone, since 80 + 22 + 100 is over, then 100 with 60.
        if (rows.empty() || (!beside && used + legend_spacing + w > at.rows_right - at.rows_left)) {
            rows.push_back({});
            used = -legend_spacing;
        }
        rows.back().push_back(&s);
        used += legend_spacing + w;
    }
    std::vector<LegendEntry> entries;
    double y = beside ? at.first_y : at.rows_y;
    for (const auto &row : rows) {
        double width = -legend_spacing;
        for (const LineStyle *s : row)
            width += legend_spacing + entry_width(*s);
        // The row's width is known by now, so its last entry can end exactly at the right edge.
        double x = right - width;
        for (const LineStyle *s : row) {
            entries.push_back({*s, x, y});
            x += entry_width(*s) + legend_spacing;
        }
        y += 20;
    }
    return entries;
}

void write_legend(std::ostream &out, const std::vector<LegendEntry> &entries)
{
    for (const LegendEntry &e : entries) {
        // A dot is centred in the space a sample line would take, which keeps the texts aligned,
        // and has a radius of at least 2.5 px so that it stays visible. The sample sits 4 px above
        // the baseline, near the middle of the text.
        if (e.style.dot)
            out << "<circle cx=\"" << px(e.x + 0.5 * legend_sample) << "\" cy=\"" << px(e.y - 4) << "\" r=\""
                << px(std::max(2.5, e.style.width)) << "\" fill=\"" << escape(e.style.colour) << "\"/>\n";
        else
            out << "<line x1=\"" << px(e.x) << "\" y1=\"" << px(e.y - 4) << "\" x2=\""
                << px(e.x + legend_sample) << "\" y2=\"" << px(e.y - 4) << "\" " << stroke(e.style)
                << " stroke-linecap=\"round\"/>\n";
        out << "<text x=\"" << px(e.x + legend_sample + legend_gap) << "\" y=\"" << px(e.y)
            << "\" font-size=\"" << px(legend_font) << "\" fill=\"#333333\">"
            << escape(e.style.label) << "</text>\n";
    }
}

// Gives the lowest baseline, not the lower edge of the text, so the caller adds its own margin.
// With no entries it returns `above`.
double legend_bottom(const std::vector<LegendEntry> &entries, double above)
{
    double y = above;
    for (const LegendEntry &e : entries)
        y = std::max(y, e.y);
    return y;
}

} // namespace grin::svg
