// svg.cpp -- the section figure as a page: the title block over the
// section's plot (svg_section.h), and the colour scale and ticks it uses.
#include "svg.h"

#include <algorithm>
#include <cmath>

#include "svg_plot.h"
#include "svg_section.h"

namespace grin {

namespace {

// ---- Page layout, in pixels ---------------------------------------------------

constexpr double page_width = 960;
constexpr double margin_left = 76;
constexpr double max_plot_height = 600;

// ---- The colour scale ----------------------------------------------------------

// Viridis at ten even steps, interpolated linearly between them.
constexpr unsigned char viridis_stops[10][3] = {
    {0x44, 0x01, 0x54}, {0x48, 0x28, 0x78}, {0x3e, 0x4a, 0x89}, {0x31, 0x68, 0x8e},
    {0x26, 0x82, 0x8e}, {0x1f, 0x9e, 0x89}, {0x35, 0xb7, 0x79}, {0x6d, 0xcd, 0x59},
    {0xb4, 0xde, 0x2c}, {0xfd, 0xe7, 0x25}};

} // namespace

std::array<unsigned char, 3> viridis(double t)
{
    if (!(t > 0))
        t = 0;
    if (t > 1)
        t = 1;
    const double x = t * 9;
    const int k = std::min(8, static_cast<int>(x));
    const double f = x - k;
    std::array<unsigned char, 3> c;
    for (int i = 0; i < 3; ++i)
        c[i] = static_cast<unsigned char>(
            std::lround(viridis_stops[k][i] + f * (viridis_stops[k + 1][i] - viridis_stops[k][i])));
    return c;
}

double ten_to(int e)
{
    // Exact up to 10^22; below 1, one correctly rounded division by it.
    double p = 1;
    for (int i = 0; i < (e < 0 ? -e : e); ++i)
        p *= 10;
    return e < 0 ? 1 / p : p;
}

int decade_of(double x)
{
    // A hair of slack, so that 10 * 10^e rounded a little low still counts
    // as 10^(e+1).
    const double y = x * (1 + 1e-12);
    int e = 0;
    while (e < 400 && ten_to(e + 1) <= y)
        ++e;
    while (e > -400 && ten_to(e) > y)
        --e;
    return e;
}

Ticks nice_ticks(double lo, double hi, int target)
{
    Ticks ticks;
    if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi))
        return ticks;
    // Of the round steps near (hi - lo) / target, the one whose count of
    // ticks is nearest the target; the larger step on a tie.
    auto count = [&](double step) {
        return std::floor(hi / step + 1e-9) - std::ceil(lo / step - 1e-9) + 1;
    };
    const double raw = (hi - lo) / std::max(1, target);
    const double mag = ten_to(decade_of(raw));
    double step = 0, best = HUGE_VAL;
    for (const double m : {10.0, 5.0, 2.0, 1.0}) {
        const double miss = std::fabs(count(m * mag) - target);
        if (miss < best) {
            best = miss;
            step = m * mag;
        }
    }
    ticks.decimals = std::max(0, -decade_of(step));
    const double first = std::ceil(lo / step - 1e-9);
    for (double k = first; k * step <= hi + step * 1e-9; k += 1)
        ticks.values.push_back(k * step);
    return ticks;
}

void write_trace_svg(std::ostream &out, const TraceFigure &f)
{
    using namespace svg;
    const svg::SectionLayout s = section_layout(f, margin_left, title_height(f.title, f.subtitle),
                                                page_width - margin_left - svg::colour_bar_margin,
                                                max_plot_height);
    const double width = s.plot.right() + svg::colour_bar_margin;
    write_page_start(out, width, s.bottom, f.title);
    out << "<defs>\n";
    write_section_defs(out, f, s, "");
    out << "</defs>\n";
    write_plot_background(out, s.plot, s.ticks);
    write_index_map(out, f, s, "");
    write_outlines(out, f, s);
    write_lines(out, f, s, "");
    write_plot_frame(out, s.plot, s.ticks, f.x_label, f.y_label);
    write_colour_bar(out, f, s, "");
    write_legend(out, s.legend);
    write_title(out, f.title, f.subtitle, margin_left, width);
    write_page_end(out);
}

} // namespace grin
