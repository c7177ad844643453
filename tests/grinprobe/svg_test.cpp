// The picture writer: its ticks, its colour scale, a document whose
// embedded image is a valid PNG of the grid it was given, a flat colour
// for a homogeneous element, a style per kind of line and a legend clear
// of the axis label; the panels' power-of-ten labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "png_decode.h"
#include "svg.h"
#include "svg_panels.h"
#include "svg_plot.h"
#include "svg_section.h"

namespace {

TEST(Ticks, AreRoundNumbersCoveringTheRange)
{
    // The step is 1, 2, 5 or 10 times the power of ten below (hi - lo) /
    // target, whichever gives the count nearest the target (the larger on
    // a tie).
    struct Case {
        double lo, hi;
        int target;
        double first, step; // expected ticks: first, first + step, ... up to hi
        int count;
        int decimals;
    };
    constexpr Case cases[] = {
        {0, 1, 5, 0, 0.2, 6, 1},
        {-2.6, 5.3, 6, -2, 2, 4, 0},     // 4 ticks of 2 and 8 of 1 miss by 2: the larger
        {1.5, 1.6, 5, 1.5, 0.02, 6, 2},  // an index range
        {-0.37, 0.37, 4, -0.2, 0.2, 3, 1},
        {-5.5, 11.9, 8, -4, 2, 8, 0},    // exactly 8 of 2, rather than 4 of 5
        {0.0012, 0.0093, 4, 0.002, 0.002, 4, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.lo) + " .. " + std::to_string(c.hi));
        const grin::Ticks t = grin::nice_ticks(c.lo, c.hi, c.target);
        ASSERT_EQ(static_cast<int>(t.values.size()), c.count);
        for (int i = 0; i < c.count; ++i)
            EXPECT_NEAR(t.values[i], c.first + i * c.step, 1e-12 * c.step);
        EXPECT_EQ(t.decimals, c.decimals);
    }
    EXPECT_TRUE(grin::nice_ticks(1, 1, 5).values.empty());
    EXPECT_TRUE(grin::nice_ticks(0, NAN, 5).values.empty());
}

TEST(Viridis, RunsFromDarkPurpleToYellowAndClamps)
{
    using C = std::array<unsigned char, 3>;
    EXPECT_EQ(grin::viridis(0), (C{0x44, 0x01, 0x54}));
    EXPECT_EQ(grin::viridis(1), (C{0xfd, 0xe7, 0x25}));
    EXPECT_EQ(grin::viridis(-3), grin::viridis(0));
    EXPECT_EQ(grin::viridis(7), grin::viridis(1));
    EXPECT_EQ(grin::viridis(NAN), grin::viridis(0));
    // Perceptual order: brighter all the way up (Rec. 709 luma).
    double last = -1;
    for (int i = 0; i <= 100; ++i) {
        const C c = grin::viridis(i / 100.0);
        const double luma = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
        EXPECT_GT(luma, last) << "t = " << i / 100.0;
        last = luma;
    }
}

std::string unbase64(const std::string &in)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : in) {
        const int v = value(c);
        if (v < 0)
            break;
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return out;
}

grin::TraceFigure small_figure()
{
    grin::TraceFigure f;
    f.title = "a < b & c";
    f.subtitle = "n = 1.5";
    f.x_label = "z";
    f.y_label = "y";
    f.value_label = "n";
    f.x_min = -1, f.x_max = 3, f.y_min = -1, f.y_max = 1;
    f.outlines = {{{0, -0.5}, {2, -0.5}, {2, 0.5}, {0, 0.5}}};
    f.grid.x_min = 0, f.grid.x_max = 2, f.grid.y_min = -0.5, f.grid.y_max = 0.5;
    f.grid.columns = 4, f.grid.rows = 3;
    // Bottom row first; the top-left cell holds the largest value.
    f.grid.values = {1.0, 1.1, 1.2, 1.3, 1.1, 1.2, 1.3, std::nan(""), 2.0, 1.2, 1.1, 1.0};
    f.lines = {{{{-1, 0.2}, {3, 0.2}}, 0}, {{{-1, -0.2}, {1, -0.2}}, 1}};
    f.styles = {{"#ff5533", 1.5, "", "rays"}, {"#b0b0b0", 1.3, "5 4", "stopped"}};
    return f;
}

TEST(Svg, IsOneDocumentWithEscapedText)
{
    std::ostringstream out;
    grin::write_trace_svg(out, small_figure());
    const std::string doc = out.str();
    EXPECT_EQ(doc.rfind("<?xml", 0), 0u);
    EXPECT_EQ(doc.substr(doc.size() - 7), "</svg>\n");
    EXPECT_NE(doc.find("a &lt; b &amp; c"), std::string::npos);
    EXPECT_EQ(doc.find("a < b"), std::string::npos);
    const std::size_t image = doc.find("base64,");
    ASSERT_NE(image, std::string::npos);
    const std::string text = doc.substr(0, image) + doc.substr(doc.find('"', image));
    EXPECT_EQ(text.find("nan"), std::string::npos) << "no NaN coordinate leaks out";
    EXPECT_NE(doc.find("stroke-dasharray"), std::string::npos) << "the secondary line is dashed";
    // Equal scale: the 4 x 2 window is twice as wide as it is tall.
    EXPECT_NE(doc.find("clipPath id=\"window\"><rect x=\"76\" y=\"76\" width=\"756\" height=\"378\""),
              std::string::npos);
}

TEST(Svg, EmbedsTheGridAsAValidPng)
{
    std::ostringstream out;
    grin::write_trace_svg(out, small_figure());
    const std::string doc = out.str();
    const std::string marker = "data:image/png;base64,";
    const std::size_t at = doc.find(marker);
    ASSERT_NE(at, std::string::npos);
    const std::string png = unbase64(doc.substr(at + marker.size()));

    const grin_test::DecodedPng d = grin_test::decode_png(png);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.width, 4);  // the grid's columns
    EXPECT_EQ(d.height, 3); // its rows
    // Rows top first: the top row holds the range's maximum (yellow) at the
    // left and its minimum (purple) at the right.
    ASSERT_EQ(d.rgb.size(), 4u * 3 * 3);
    const std::array<unsigned char, 3> top_left{d.rgb[0], d.rgb[1], d.rgb[2]};
    EXPECT_EQ(top_left, grin::viridis(1));
    const std::array<unsigned char, 3> top_right{d.rgb[9], d.rgb[10], d.rgb[11]};
    EXPECT_EQ(top_right, grin::viridis(0));
}

std::string embedded_png(const std::string &doc)
{
    const std::string marker = "data:image/png;base64,";
    const std::size_t at = doc.find(marker);
    return at == std::string::npos ? std::string() : unbase64(doc.substr(at + marker.size()));
}

TEST(Svg, HomogeneousElementIsOneFlatColourLabelledWithItsIndex)
{
    grin::TraceFigure f = small_figure();
    for (double &v : f.grid.values)
        if (!std::isnan(v))
            v = 1.5168;
    std::ostringstream out;
    grin::write_trace_svg(out, f);
    const std::string doc = out.str();

    const grin_test::DecodedPng png = grin_test::decode_png(embedded_png(doc));
    ASSERT_EQ(png.error, "");
    ASSERT_GE(png.rgb.size(), 3u);
    std::size_t other = 0; // pixels unlike the first
    for (std::size_t k = 0; k < png.rgb.size(); k += 3)
        other += !std::equal(png.rgb.begin() + k, png.rgb.begin() + k + 3, png.rgb.begin());
    EXPECT_EQ(other, 0u);
    // The bar is one swatch with the value in full, no invented range
    // around it (1.5153 .. 1.5185 once) and no gradient.
    EXPECT_NE(doc.find(">1.5168</text>"), std::string::npos);
    EXPECT_EQ(doc.find("1.515"), std::string::npos);
    EXPECT_EQ(doc.find("1.518"), std::string::npos);
    EXPECT_EQ(doc.find("url(#scale)"), std::string::npos);

    // To the last digit the map is still flat; a real difference is not.
    EXPECT_TRUE(grin::svg::colour_scale(f.grid).flat);
    f.grid.values[0] = 1.5169;
    EXPECT_FALSE(grin::svg::colour_scale(f.grid).flat);
}

TEST(Svg, EachLineStyleIsDrawnAsGivenAndListedInOrder)
{
    grin::TraceFigure f = small_figure();
    f.styles = {{"#ff5533", 1.5, "", "rays"},
                {"#1f6fc5", 1.4, "7 3", "vignetted"},
                {"#b5179e", 1.4, "7 3 1.5 3", "totally reflected"},
                {"#000000", 1, "", "unused"},  // no line of this style: not listed
                {"#a8a8a8", 1.3, "5 4", ""}}; // unlabelled: drawn, not listed
    f.lines = {{{{-1, 0.3}, {3, 0.3}}, 0},
               {{{-1, 0.1}, {0, 0.1}}, 1},
               {{{-1, -0.1}, {0.5, -0.1}}, 2},
               {{{-1, -0.3}, {3, -0.3}}, 4}};
    std::ostringstream out;
    grin::write_trace_svg(out, f);
    const std::string doc = out.str();
    for (const char *stroke : {"stroke=\"#ff5533\" stroke-width=\"1.5\"/>",
                               "stroke=\"#1f6fc5\" stroke-width=\"1.4\" stroke-dasharray=\"7 3\"/>",
                               "stroke=\"#b5179e\" stroke-width=\"1.4\" stroke-dasharray=\"7 3 1.5 3\"/>",
                               "stroke=\"#a8a8a8\" stroke-width=\"1.3\" stroke-dasharray=\"5 4\"/>"}) {
        SCOPED_TRACE(stroke);
        EXPECT_NE(doc.find("<polyline"), std::string::npos);
        EXPECT_NE(doc.find(stroke), std::string::npos);
    }
    // The first style is drawn last, on top of the others.
    EXPECT_GT(doc.rfind("stroke=\"#ff5533\" stroke-width=\"1.5\"/>"),
              doc.find("stroke=\"#1f6fc5\" stroke-width=\"1.4\" stroke-dasharray=\"7 3\"/>"));
    const std::size_t rays = doc.find(">rays</text>"), vignetted = doc.find(">vignetted</text>"),
                      reflected = doc.find(">totally reflected</text>");
    ASSERT_NE(rays, std::string::npos);
    ASSERT_NE(vignetted, std::string::npos);
    ASSERT_NE(reflected, std::string::npos);
    EXPECT_LT(rays, vignetted);
    EXPECT_LT(vignetted, reflected);
    EXPECT_EQ(doc.find(">unused</text>"), std::string::npos);

    // One kind of line needs no legend, unless it is not the first kind:
    // a lone ray that was totally reflected is named.
    f.lines = {f.lines[0]};
    std::ostringstream one;
    grin::write_trace_svg(one, f);
    EXPECT_EQ(one.str().find(">rays</text>"), std::string::npos);
    f.lines = {{{{-1, -0.1}, {0.5, -0.1}}, 2}};
    std::ostringstream lone;
    grin::write_trace_svg(lone, f);
    EXPECT_NE(lone.str().find(">totally reflected</text>"), std::string::npos);
}

// A wide and a narrow window: the legend's entries never overlap the x
// label, measured generously (0.65 em a character; the writer's estimate
// is smaller) and they stay on the page.
TEST(Svg, LegendStaysClearOfTheAxisLabel)
{
    struct Case {
        const char *name;
        double x_max, y_max; // window [-1, x_max] x [-y_max, y_max]
        bool beside_label;   // room for the legend on the label's line
    };
    constexpr Case cases[] = {
        {"wide", 3, 1, true},
        {"square", 1, 1, true},
        {"narrow", -0.4, 3, false}, // 0.6 across, 6 up: a plot 60 pixels wide
        {"very narrow", -0.9, 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        grin::TraceFigure f = small_figure();
        f.x_max = c.x_max;
        f.y_min = -c.y_max, f.y_max = c.y_max;
        f.x_label = "z";
        f.styles = {{"#ff5533", 1.5, "", "rays"}, {"#1f6fc5", 1.4, "7 3", "vignetted"},
                    {"#a8a8a8", 1.3, "5 4", "missed"}};
        f.lines = {{{{-1, 0.2}, {3, 0.2}}, 0}, {{{-1, 0}, {3, 0}}, 1}, {{{-1, -0.2}, {3, -0.2}}, 2}};
        const grin::svg::SectionLayout s = grin::svg::section_layout(f, 76, 76, 756, 600);
        ASSERT_EQ(s.legend.size(), 3u);
        const double label_y = s.plot.bottom() + 40; // the x label's baseline
        const double label_x = 0.5 * (s.plot.left + s.plot.right());
        const double page_width = s.plot.right() + grin::svg::colour_bar_margin;
        bool beside = true;
        for (const grin::svg::LegendEntry &e : s.legend) {
            SCOPED_TRACE(e.style.label);
            const double end = e.x + 32 + 0.65 * 12 * static_cast<double>(e.style.label.size());
            const bool same_line = std::fabs(e.y - label_y) < 14;
            beside = beside && same_line;
            if (same_line)
                EXPECT_GT(e.x, label_x + 0.65 * 14) << "overlaps the label";
            else
                EXPECT_GE(e.y, label_y + 14) << "under the label";
            EXPECT_GE(e.x, 0);
            EXPECT_LE(end, page_width);
            EXPECT_LE(e.y + 4, s.bottom) << "inside the page";
        }
        EXPECT_EQ(beside, c.beside_label);
    }
}

// However narrow the plot, the labels of the ticks across do not touch:
// each label, measured generously (0.62 em a character at 12 pixels),
// fits between its neighbours' ticks.
TEST(Svg, TickLabelsAcrossDoNotTouch)
{
    struct Case {
        double width;        // of the plot, pixels
        double x_min, x_max; // its window
    };
    constexpr Case cases[] = {
        {756, -1.4, 5.5}, {300, -1.4, 5.5}, {120, -1.4, 5.5}, {60, -1, -0.4},
        {40, -0.001, 0.0012}, {226, -0.58, 0.02},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " pixels for " + std::to_string(c.x_min) + " .. " +
                     std::to_string(c.x_max));
        grin::svg::PlotFrame f;
        f.width = c.width;
        f.x_min = c.x_min, f.x_max = c.x_max;
        const grin::svg::PlotTicks t = grin::svg::plot_ticks(f);
        ASSERT_GE(t.x.values.size(), 1u);
        for (std::size_t i = 1; i < t.x.values.size(); ++i) {
            char a[32], b[32];
            std::snprintf(a, sizeof a, "%.*f", t.x.decimals, t.x.values[i - 1]);
            std::snprintf(b, sizeof b, "%.*f", t.x.decimals, t.x.values[i]);
            const double half_widths = 0.5 * 0.62 * 12 * static_cast<double>(std::strlen(a) + std::strlen(b));
            EXPECT_GE(f.x(t.x.values[i]) - f.x(t.x.values[i - 1]), half_widths) << a << " and " << b;
        }
    }
}

// Residuals of a good fit are tiny: their axis says its power of ten once
// rather than printing 0.00002 at every tick.
TEST(FitPicture, TinyValuesAreLabelledWithTheirPowerOfTen)
{
    grin::PanelPlot plot;
    plot.x_min = 0;
    plot.x_max = 2;
    grin::PlotPanel residual;
    residual.y_label = "residual & <more>";
    residual.height = 170;
    residual.series.push_back({{{0, -3e-5}, {1, 4e-5}, {2, 0}}, {}, false});
    plot.panels.push_back(residual);
    std::ostringstream out;
    grin::write_panel_svg(out, plot);
    const std::string svg = out.str();
    // [-3e-5, 4e-5] with a margin: ticks every 2e-5, printed in units of 1e-5.
    EXPECT_NE(std::string::npos, svg.find(">residual &amp; &lt;more&gt; (\u00d7 10\u207b\u2075)</text>")) << svg;
    for (const char *tick : {">\u22122</text>", ">0</text>", ">2</text>", ">4</text>"})
        EXPECT_NE(std::string::npos, svg.find(tick)) << tick;
    EXPECT_EQ(std::string::npos, svg.find(">0.00002</text>"));
}

} // namespace
