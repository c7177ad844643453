// Where the pictures put their words: titles that never shrink below the
// subtitle, broken lines that end on a word, minus signs, a rotated axis
// label clear of its ticks, the Zernike bars' values inside the frame and
// clear of each other, a legend that shows dots where the data are dots.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "svg_image.h"
#include "svg_panels.h"
#include "svg_plot.h"
#include "svg_text.h"

namespace {

using grin::svg::text_width;

// Every <text ...>content</text> of the document: its attributes and content.
struct Text {
    std::string attributes, content;
    double number(const char *name) const
    {
        std::smatch m;
        const std::regex re(std::string(" ") + name + "=\"([-0-9.]+)\"");
        return std::regex_search(attributes, m, re) ? std::stod(m[1]) : std::nan("");
    }
};
std::vector<Text> texts(const std::string &doc)
{
    std::vector<Text> out;
    const std::regex re("<text([^>]*)>([^<]*)</text>");
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back({(*it)[1], (*it)[2]});
    return out;
}

TEST(PictureText, NegativeNumbersGetAMinusSignAndWordsKeepTheirHyphens)
{
    struct Row {
        const char *in, *out;
    };
    const Row rows[] = {
        {"coef 0, -0.025, 0", "coef 0, \u22120.025, 0"},
        {"-1.5", "\u22121.5"},
        {"z = -.5 (-2)", "z = \u2212.5 (\u22122)"},
        {"plug-in, 1e-12 rad, x-2", "plug-in, 1e-12 rad, x-2"}, // a word or an exponent before it
        {"a - b", "a - b"},                                     // a dash between words
    };
    for (const Row &row : rows)
        EXPECT_EQ(grin::svg::with_minus_signs(row.in), row.out) << row.in;
}

TEST(PictureText, ALongTitleTakesTwoLinesRatherThanShrinkingBelowTheSubtitle)
{
    const std::string title = "tolm_udg_sph: image through a lens, thickness 1, curvatures 0.2 and -0.2, "
                              "semi-diameter 1.5, in a medium of index 1";
    const double room = 960 - 84 - 16;
    const std::vector<std::string> lines = grin::svg::title_lines(title, room);
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string &line : lines)
        EXPECT_LE(text_width(line, 15, 0.62), room) << line;
    EXPECT_EQ(lines[0] + " " + lines[1], title);
    EXPECT_EQ(grin::svg::title_lines("tolm_udg_sph: ball lens, radius 2", room).size(), 1u);

    std::ostringstream out;
    grin::svg::write_title(out, title, "n0 1.5, coef 0, 0, 0, 0, 0.01", 84, 960);
    const std::vector<Text> t = texts(out.str());
    ASSERT_EQ(t.size(), 3u);
    EXPECT_GE(t[0].number("font-size"), t[2].number("font-size") + 2) << "the title is the larger";
    EXPECT_EQ(t[0].number("font-size"), t[1].number("font-size"));
    EXPECT_GE(t[2].number("y") - t[1].number("y"), 20) << "the subtitle under the second title line";
    EXPECT_GE(grin::svg::title_height(title, "one line"), t[2].number("y") + 20);
}

TEST(PictureText, ASubtitleBrokenAtAMiddleDotEndsOnAWord)
{
    const std::string subtitle = "n0 = 1.4139056255959834, coef = 0.00425362277952775, \u22120.10160220296951598, "
                                 "0.014516238757812579, \u22120.008226237041984077, 0.5   \u00b7   21 rays, steps "
                                 "for an exit direction within 1e-12 rad";
    const std::vector<std::string> lines = grin::svg::subtitle_lines(subtitle, 700);
    ASSERT_GE(lines.size(), 2u);
    for (const std::string &line : lines) {
        EXPECT_EQ(line.find("\u00b7"), std::string::npos) << line;
        EXPECT_LE(text_width(line, 11.5, 0.62), 0.95 * 700) << line;
    }
}

// A rotated y label never covers the tick labels, however wide they are
// ("-0.0005" lost its minus under "ray error at best focus").
TEST(PictureText, TheRotatedAxisLabelClearsTheWidestTickLabel)
{
    for (const double half : {0.2, 0.0005, 123456.0}) {
        SCOPED_TRACE(half);
        grin::svg::PlotFrame f;
        f.left = 400, f.top = 100, f.width = f.height = 226;
        f.x_min = -2, f.x_max = 2, f.y_min = -half, f.y_max = half;
        const grin::svg::PlotTicks ticks = grin::svg::plot_ticks(f, 4, 4);
        std::ostringstream out;
        grin::svg::write_plot_frame(out, f, ticks, "pupil height (mm)", "error at best focus (mm)", 52);
        double tick_left = f.left, label_x = NAN;
        for (const Text &t : texts(out.str())) {
            if (t.content == "error at best focus (mm)")
                label_x = t.number("x");
            else if (t.attributes.find("text-anchor=\"end\"") != std::string::npos)
                tick_left = std::min(tick_left, t.number("x") - text_width(t.content, 12, 0.62));
        }
        // The baseline plus the descenders (a quarter of 14 px) left of the ticks.
        EXPECT_LT(label_x + 3.5, tick_left);
    }
}

// Piston and tilt run off the frame: their values sit inside it beside the
// bar, and no value touches another.
TEST(PictureText, ZernikeValuesStayInsideTheFrameAndClearOfEachOther)
{
    grin::ImageFigure f;
    f.title = "bars";
    const double waves[] = {0.064, 0, 0.029, 0.049, 0, -0.029, -0.019, 0, 0, 0, 0.013, 0.013, 0.01, 0, -0.29};
    for (std::size_t k = 0; k < std::size(waves); ++k)
        f.zernike.push_back({std::to_string(k + 1) + " term", waves[k], k < 3 || k + 1 == std::size(waves)});
    f.zernike.back().moves_only = true; // a large grey bar at the end too
    f.zernike[0].waves = 0.3;          // piston far beyond the others
    std::ostringstream out;
    grin::write_image_svg(out, f);
    const std::string doc = out.str();
    std::smatch clip;
    ASSERT_TRUE(std::regex_search(doc, clip, std::regex("<clipPath id=\"zernike\"><rect x=\"([-0-9.]+)\" y=\"([-0-9.]+)\" "
                                                        "width=\"([-0-9.]+)\" height=\"([-0-9.]+)\"")));
    const double left = std::stod(clip[1]), top = std::stod(clip[2]), right = left + std::stod(clip[3]),
                 bottom = top + std::stod(clip[4]);
    struct Box {
        double x0, x1, y0, y1;
        std::string text;
    };
    std::vector<Box> values;
    for (const Text &t : texts(doc)) {
        if (t.number("font-size") != 10 || t.attributes.find("rotate") != std::string::npos)
            continue;
        const double x = t.number("x"), y = t.number("y"), w = text_width(t.content, 10, 0.62);
        const bool start = t.attributes.find("text-anchor=\"start\"") != std::string::npos,
                   end = t.attributes.find("text-anchor=\"end\"") != std::string::npos;
        const double x0 = start ? x : end ? x - w : x - w / 2;
        values.push_back({x0, x0 + w, y - 8, y + 2, t.content});
    }
    ASSERT_GE(values.size(), 3u);
    bool piston = false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Box &a = values[i];
        SCOPED_TRACE(a.text);
        piston = piston || a.text == "0.3";
        EXPECT_GE(a.y0, top);
        EXPECT_LE(a.y1, bottom);
        EXPECT_GE(a.x0, left);
        EXPECT_LE(a.x1, right);
        for (std::size_t j = 0; j < i; ++j) {
            const Box &b = values[j];
            EXPECT_FALSE(a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1) << "touches " << b.text;
        }
    }
    EXPECT_TRUE(piston) << "the clipped piston keeps its value";
}

TEST(PictureText, DataDrawnAsDotsAreListedAsADot)
{
    grin::PanelPlot plot;
    plot.x_min = 0, plot.x_max = 2;
    grin::PlotPanel panel;
    panel.height = 200;
    panel.series.push_back({{{0, 1}, {2, 1.5}}, {"#ff5533", 1.8, "", "fitted"}, false});
    panel.series.push_back({{{0.5, 1.1}, {1.5, 1.4}}, {"#1d1d1d", 2.2, "", "the data", true}, true});
    plot.panels.push_back(panel);
    std::ostringstream out;
    grin::write_panel_svg(out, plot);
    const std::string doc = out.str();
    const std::size_t legend = doc.rfind(">the data</text>");
    ASSERT_NE(legend, std::string::npos);
    const std::size_t sample = doc.rfind("<", doc.rfind("<text", legend) - 1);
    EXPECT_EQ(doc.compare(sample, 7, "<circle"), 0) << doc.substr(sample, 80);
    // The dots are drawn after the fitted line, over it.
    EXPECT_LT(doc.find("<polyline"), doc.find("fill=\"#1d1d1d\""));
}

} // namespace
