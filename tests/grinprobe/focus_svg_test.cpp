// The focus page, drawn from the exact rays of a homogeneous ball lens
// (made up here, as the focus command would fill it): every part present
// and labelled, the RMS circle to scale with the spot, and nothing broken
// by empty or degenerate data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <string>

#include "svg_focus.h"
#include "svg_plot.h"
#include "svg_text.h"

namespace {

// A ball of radius R and index n about (0, 0, c) in air.  A ray parallel to
// the axis at height h meets the surface at incidence i = asin(h / R), is
// refracted to r = asin(h / (n R)), crosses the chord 2 R cos r and leaves
// turned by 2 (i - r) towards the axis, again at distance h from the centre.
struct Ball {
    double R = 2, n = 1.6, c = 2;

    struct Exit {
        double z, y, slope; // exit point and dy/dz after it
        grin::PlotPoint entry;
    };
    Exit trace(double h) const
    {
        const double i = std::asin(h / R), r = std::asin(h / (n * R));
        const grin::PlotPoint entry{c - R * std::cos(i), h};
        const double chord = 2 * R * std::cos(r);
        return {entry.x + chord * std::cos(i - r), h - chord * std::sin(i - r),
                -std::tan(2 * (i - r)), entry};
    }
    // Where the ray at height h crosses the axis; h -> 0: the paraxial focus
    // c + n R / (2 (n - 1)).
    double focus(double h) const { return c + h / std::sin(2 * (std::asin(h / R) - std::asin(h / (n * R)))); }
    double paraxial_focus() const { return c + n * R / (2 * (n - 1)); }
    // Radial position in the plane z of the ray that entered at height h.
    double height_at(double h, double z) const
    {
        const Exit e = trace(h);
        return e.y + (z - e.z) * e.slope;
    }
};

struct Spot {
    std::vector<grin::PlotPoint> points; // about the centroid (0 by symmetry)
    double rms = 0, geometric = 0;
};

// The 21 x 21 pupil grid over [-A, A]^2 kept inside the circle of radius A.
Spot spot_at(const Ball &b, double A, double z)
{
    Spot s;
    const int N = 21;
    double sum = 0;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            const double x = -A + (2 * i + 1) * A / N, y = -A + (2 * j + 1) * A / N;
            const double rho = std::hypot(x, y);
            if (rho > A)
                continue;
            const double r = rho > 0 ? b.height_at(rho, z) / rho : 0;
            s.points.push_back({x * r, y * r});
            sum += x * x * r * r + y * y * r * r;
            s.geometric = std::max(s.geometric, std::fabs(rho * r));
        }
    s.rms = std::sqrt(sum / static_cast<double>(s.points.size()));
    return s;
}

grin::FocusFigure ball_page()
{
    const Ball b;
    const double A = 0.9 * b.R;
    grin::FocusFigure f;
    grin::TraceFigure &s = f.section;
    s.title = "made-up: ball lens, radius 2, n = 1.6 <homogeneous>";
    s.subtitle = "the focus page drawn from exact rays of a homogeneous ball";
    s.x_label = "z";
    s.y_label = "y";
    s.value_label = "n";
    s.x_min = -1.4, s.x_max = 5.6, s.y_min = -2.5, s.y_max = 2.5;
    s.outlines.push_back({});
    for (int k = 0; k < 360; ++k)
        s.outlines.back().push_back({b.c + b.R * std::cos(k * M_PI / 180), b.R * std::sin(k * M_PI / 180)});
    s.grid = {0, 4, -2, 2, 40, 40, std::vector<double>(1600, b.n)};
    for (int k = 0; k < 13; ++k) {
        const double h = A * (2 * k + 1 - 13) / 13.0;
        const Ball::Exit e = b.trace(h);
        s.lines.push_back({{{s.x_min, h}, e.entry, {e.z, e.y}, {s.x_max, e.y + (s.x_max - e.z) * e.slope}}, 0});
    }
    s.styles = {{"#ff5533", 1.5, "", "rays"}};

    // Best focus: the plane of least RMS among planes 0.001 apart between
    // the marginal and the paraxial focus.
    double best = b.paraxial_focus(), least = HUGE_VAL;
    for (double z = b.focus(A); z <= b.paraxial_focus(); z += 1e-3) {
        const double rms = spot_at(b, A, z).rms;
        if (rms < least) {
            least = rms;
            best = z;
        }
    }
    f.marks = {{"profile centre", b.c}, {"front principal plane", b.c},
               {"back principal plane", b.c}, {"paraxial focus", b.paraxial_focus()},
               {"best focus", best}};
    for (int k = 1; k <= 11; ++k) {
        const double h = A * k / 11;
        f.lsa.push_back({b.focus(h) - b.paraxial_focus(), h});
    }
    for (int k = -10; k <= 10; ++k) {
        const double h = A * k / 10;
        f.ray_fan.push_back({h, b.height_at(h, best)});
    }
    const Spot spot = spot_at(b, A, best);
    f.spot = spot.points;
    f.spot_rms = spot.rms;
    f.spot_label = "z = " + std::to_string(best);
    return f;
}

struct Circle {
    double x, y, r;
};
std::vector<Circle> circles(const std::string &doc, const std::string &r_attribute)
{
    std::vector<Circle> found;
    const std::regex circle("<circle cx=\"([-0-9.]+)\" cy=\"([-0-9.]+)\" r=\"([-0-9.]+)\"([^>]*)>");
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), circle); it != std::sregex_iterator(); ++it) {
        const std::smatch &m = *it;
        if (r_attribute.empty() || m[3].str() == r_attribute)
            found.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3])});
    }
    return found;
}

std::string page(const grin::FocusFigure &f)
{
    std::ostringstream out;
    grin::write_focus_svg(out, f);
    return out.str();
}

// Everything but the embedded image, where "nan" could be base64.
std::string text_of(const std::string &doc)
{
    const std::size_t image = doc.find("base64,");
    return image == std::string::npos ? doc : doc.substr(0, image) + doc.substr(doc.find('"', image));
}

// Ended, and no NaN or infinity printed anywhere.
void expect_whole_page(const std::string &doc)
{
    EXPECT_EQ(doc.substr(doc.size() - 7), "</svg>\n");
    const std::string text = text_of(doc);
    EXPECT_EQ(text.find("nan"), std::string::npos);
    EXPECT_EQ(text.find("inf"), std::string::npos);
}

TEST(FocusPage, ShowsEveryPartLabelled)
{
    const grin::FocusFigure f = ball_page();
    const std::string doc = page(f);
    // Left for a reader to look at (rsvg-convert -w 1200 it -o it.png).
    std::ofstream(testing::TempDir() + "focus-page.svg") << doc;

    EXPECT_EQ(doc.rfind("<?xml", 0), 0u);
    EXPECT_EQ(doc.substr(doc.size() - 7), "</svg>\n");
    EXPECT_EQ(text_of(doc).find("nan"), std::string::npos);
    EXPECT_NE(doc.find("n = 1.6 &lt;homogeneous&gt;"), std::string::npos);
    for (const char *label : {"Longitudinal spherical aberration", "Transverse ray fan",
                              "Spot at best focus", ">paraxial focus<", ">best focus<",
                              // three marks at one place share one label
                              ">profile centre, front principal plane, back principal plane<",
                              "RMS radius", "pupil height", "ray height"}) {
        SCOPED_TRACE(label);
        EXPECT_NE(doc.find(label), std::string::npos);
    }
    EXPECT_NE(doc.find("<image"), std::string::npos) << "the index map";
    // One dot per LSA row and per fan ray, one per spot ray.
    EXPECT_EQ(circles(doc, "2.2").size(), f.lsa.size() + f.ray_fan.size());
    const std::vector<Circle> dots = circles(doc, "1.6");
    ASSERT_EQ(dots.size(), f.spot.size());
}

TEST(FocusPage, RmsCircleIsToScaleWithTheSpot)
{
    const grin::FocusFigure f = ball_page();
    const std::string doc = page(f);
    const std::vector<Circle> dots = circles(doc, "1.6");
    std::vector<Circle> rms;
    for (const Circle &c : circles(doc, ""))
        if (c.r != 1.6 && c.r != 2.2)
            rms.push_back(c);
    ASSERT_EQ(rms.size(), 1u);
    // The spot is about its centroid, the circle's centre; the farthest dot
    // and the circle scale alike (pixels are rounded to 0.01).
    double far = 0, far_data = 0;
    for (const Circle &d : dots)
        far = std::max(far, std::hypot(d.x - rms[0].x, d.y - rms[0].y));
    for (const grin::PlotPoint &p : f.spot)
        far_data = std::max(far_data, std::hypot(p.x, p.y));
    EXPECT_NEAR(rms[0].r / far, f.spot_rms / far_data, 0.02 / far);
    EXPECT_GT(rms[0].r, 3) << "a visible circle";
}

TEST(FocusPage, EmptyOrDegenerateDataStillMakeAPage)
{
    struct Case {
        const char *name;
        void (*change)(grin::FocusFigure &);
    };
    const Case cases[] = {
        {"no curves, no spot", [](grin::FocusFigure &f) { f.lsa.clear(), f.ray_fan.clear(), f.spot.clear(), f.spot_rms = 0; }},
        {"a perfect focus: all zero", [](grin::FocusFigure &f) {
             for (auto &p : f.lsa) p.x = 0;
             for (auto &p : f.ray_fan) p.y = 0;
             for (auto &p : f.spot) p = {0, 0};
             f.spot_rms = 0;
         }},
        {"marks off the section", [](grin::FocusFigure &f) { f.marks = {{"far away", 1e6}, {"behind", -1e6}}; }},
        {"one LSA row", [](grin::FocusFigure &f) { f.lsa.resize(1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        grin::FocusFigure f = ball_page();
        c.change(f);
        const std::string doc = page(f);
        expect_whole_page(doc);
        EXPECT_EQ(doc.find("far away"), std::string::npos);
    }
}

TEST(FocusPage, NotesAndLabelsStayClearOfTheData)
{
    grin::FocusFigure f = ball_page();
    f.section.subtitle = "n(r) = 1.4139056255959834 + 0.00425362277952775 r \u2212 0.10160220296951598 r\u00b2 + "
                         "0.014516238757812579 r\u00b3 \u2212 0.008226237041984077 r\u2074,   r = |p \u2212 (0, 0, 2)|,   "
                         "in a medium of index 1\nn0 = 1.4139056255959834, coef = 0.00425362277952775, "
                         "\u22120.10160220296951598, 0.014516238757812579, \u22120.008226237041984077, 0.5   \u00b7   "
                         "21 rays, steps for an exit direction within 1e-12 rad";
    const std::string doc = page(f);
    // Every subtitle line fits its room at the smallest size it may take.
    const double room = 960 - 76 - 16;
    const std::vector<std::string> lines = grin::svg::subtitle_lines(f.section.subtitle, room);
    EXPECT_GT(lines.size(), 2u) << "the long lines were broken";
    std::string joined;
    for (const std::string &line : lines) {
        EXPECT_LE(grin::svg::text_width(line, 11.5, 0.62), room) << line;
        EXPECT_NE(doc.find(">" + grin::svg::escape(line) + "<"), std::string::npos) << line;
        joined += line;
    }
    EXPECT_NE(joined.find("within 1e-12 rad"), std::string::npos) << "nothing dropped";

    // The spot's notes lie under its plot, not over its dots.
    const std::smatch clip = [&] {
        std::smatch m;
        std::regex_search(doc, m, std::regex("<clipPath id=\"spot\"><rect x=\"[-0-9.]+\" y=\"([-0-9.]+)\" "
                                             "width=\"[-0-9.]+\" height=\"([-0-9.]+)\""));
        return m;
    }();
    ASSERT_EQ(clip.size(), 3u);
    const double bottom = std::stod(clip[1]) + std::stod(clip[2]);
    std::smatch note;
    ASSERT_TRUE(std::regex_search(doc, note, std::regex("y=\"([-0-9.]+)\">dashed circle: RMS radius")));
    EXPECT_GT(std::stod(note[1]), bottom + 40) << "below the plot and its x label";
}

TEST(FocusPage, WithoutAParaxialFocusTheAberrationPanelShowsTheAxisCrossings)
{
    grin::FocusFigure f = ball_page();
    const Ball b;
    f.lsa.clear();
    for (int k = 1; k <= 11; ++k)
        f.lsa.push_back({b.focus(1.8 * k / 11), 1.8 * k / 11}); // crossings near z = 4.7
    f.lsa_is_crossing = true;
    const std::string doc = page(f);
    EXPECT_NE(doc.find(">Axis crossings (no paraxial focus)<"), std::string::npos);
    EXPECT_NE(doc.find(">axis crossing z (mm)<"), std::string::npos);
    EXPECT_EQ(doc.find("Longitudinal spherical aberration"), std::string::npos);
    EXPECT_EQ(circles(doc, "2.2").size(), f.lsa.size() + f.ray_fan.size()) << "a dot per crossing";
    EXPECT_EQ(text_of(doc).find("nan"), std::string::npos);
}


// ---- Several fields and several wavelengths ------------------------------------

// The contents of each <g clip-path="url(#id)"> in order.
std::vector<std::string> clipped(const std::string &doc, const std::string &id)
{
    std::vector<std::string> found;
    const std::string open = "<g clip-path=\"url(#" + id + ")\"";
    for (std::size_t at = doc.find(open); at != std::string::npos; at = doc.find(open, at + 1))
        found.push_back(doc.substr(at, doc.find("</g>", at) - at));
    return found;
}

// The ball's foci are concentric: a field at angle t is the axial beam
// turned about the centre c, so its focus lies at z = c + (F - c) cos t
// (F the axial focus), tangential and sagittal alike; its spot is the
// axial one, here scaled by 1 + t / 10 to tell the fields apart.
grin::FocusFigure ball_page_with_fields(const std::vector<double> &fields_deg)
{
    grin::FocusFigure f = ball_page();
    const Ball b;
    const double F = b.paraxial_focus();
    f.fields.has_plane = true;
    f.fields.image_plane = b.c + (F - b.c) * std::cos(10 * M_PI / 180);
    for (const double t : fields_deg) {
        const double z = b.c + (F - b.c) * std::cos(t * M_PI / 180);
        f.fields.tangential.push_back({t, z});
        f.fields.sagittal.push_back({t, z});
        grin::FieldSpot s{t, f.spot, f.spot_rms * (1 + t / 10)};
        for (grin::PlotPoint &p : s.points)
            p = {p.x * (1 + t / 10), p.y * (1 + t / 10)};
        f.fields.spots.push_back(s);
    }
    return f;
}

// Where the points of one clipped group lie, as fractions of the span
// between its first and last dot: a picture that draws to scale puts them
// where the data's own fractions are.
void expect_drawn_to_scale(const std::string &group, const std::vector<grin::PlotPoint> &data)
{
    const std::vector<Circle> dots = circles(group, "2.2");
    ASSERT_EQ(dots.size(), data.size());
    ASSERT_GE(data.size(), 3u);
    const Circle &a = dots.front(), &z = dots.back();
    const grin::PlotPoint &da = data.front(), &dz = data.back();
    for (std::size_t i = 0; i < data.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR((dots[i].x - a.x) / (z.x - a.x), (data[i].x - da.x) / (dz.x - da.x), 2e-3);
        if (dz.y != da.y) {
            EXPECT_NEAR((dots[i].y - a.y) / (z.y - a.y), (data[i].y - da.y) / (dz.y - da.y), 2e-3);
        }
    }
    EXPECT_LT((z.y - a.y) * (dz.y - da.y), 0) << "a larger z higher up the page";
}

void expect_labels(const std::string &doc, std::initializer_list<const char *> labels)
{
    for (const char *label : labels) {
        SCOPED_TRACE(label);
        EXPECT_NE(doc.find(label), std::string::npos);
    }
}

TEST(FocusPage, FieldCurvatureFollowsTheConcentricFociAndMarksTheImagePlane)
{
    const grin::FocusFigure f = ball_page_with_fields({0, 4, 7, 10, 14});
    const std::string doc = page(f);
    std::ofstream(testing::TempDir() + "focus-page-fields.svg") << doc;
    EXPECT_EQ(text_of(doc).find("nan"), std::string::npos);
    expect_labels(doc, {"Field curvature", "field (deg)", "focus z (mm)", ">tangential<", ">sagittal<",
                        "image plane z = ", "Spots in the image plane", ">0\u00b0 \u00b7 RMS ",
                        ">14\u00b0 \u00b7 RMS "});
    EXPECT_EQ(doc.find("Chromatic focal shift"), std::string::npos) << "one wavelength";
    const std::vector<std::string> curves = clipped(doc, "curvature");
    ASSERT_EQ(curves.size(), 2u);
    expect_drawn_to_scale(curves[0], f.fields.tangential);
    expect_drawn_to_scale(curves[1], f.fields.sagittal);

    // The image plane (the 10 degree field's focus) is the dotted line at
    // the height of that field's dot.
    const std::vector<Circle> dots = circles(curves[0], "2.2");
    const std::regex plane("<line x1=\"[-0-9.]+\" y1=\"([-0-9.]+)\" x2=\"[-0-9.]+\" y2=\"\\1\" stroke=\"#1d1d1d\" "
                           "stroke-width=\"1.2\" stroke-dasharray=\"2 3\"/>");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(doc, m, plane));
    EXPECT_NEAR(std::stod(m[1]), dots[3].y, 0.011);
}

// The farthest dot from the dots' mean, in pixels.
double reach(const std::vector<Circle> &dots)
{
    double cx = 0, cy = 0, far = 0;
    for (const Circle &d : dots)
        cx += d.x, cy += d.y;
    cx /= static_cast<double>(dots.size());
    cy /= static_cast<double>(dots.size());
    for (const Circle &d : dots)
        far = std::max(far, std::hypot(d.x - cx, d.y - cy));
    return far;
}

TEST(FocusPage, FieldSpotsShareOneScale)
{
    const std::vector<double> fields{0, 5, 10};
    const grin::FocusFigure f = ball_page_with_fields(fields);
    const std::string doc = page(f);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<std::string> g = clipped(doc, "field-spot-" + std::to_string(i));
        ASSERT_EQ(g.size(), 1u);
        const std::vector<Circle> dots = circles(g[0], "1.2");
        ASSERT_EQ(dots.size(), f.spot.size());
        // About the centroid; the spot at field t is 1 + t / 10 times the
        // axial one, on the page as in the data.
        const double far = reach(dots), axial_far = reach(circles(clipped(doc, "field-spot-0")[0], "1.2"));
        EXPECT_NEAR(far / axial_far, 1 + fields[i] / 10, 0.02);
    }
}

TEST(FocusPage, ChromaticFocalShiftDrawsBothFociAgainstWavelength)
{
    // A thin lens of index n(l) = 1.5 + 0.004 / l^2 (l in um) and focal
    // length 1/f = (n - 1) K: the paraxial focus at 1 / ((n(l) - 1) K)
    // behind it, the best focus 0.01 nearer.
    grin::FocusFigure f = ball_page();
    const double K = 0.4;
    for (const double um : {0.4861, 0.5876, 0.6563, 0.8}) {
        const double z = 1 / ((0.5 + 0.004 / (um * um)) * K);
        f.colour.paraxial.push_back({um, z});
        f.colour.best.push_back({um, z - 0.01});
    }
    const std::string doc = page(f);
    std::ofstream(testing::TempDir() + "focus-page-colour.svg") << doc;
    expect_labels(doc, {"Chromatic focal shift", "wavelength (um)", ">paraxial focus<", ">best focus<"});
    EXPECT_EQ(doc.find("Field curvature"), std::string::npos) << "one field";
    const std::vector<std::string> curves = clipped(doc, "shift");
    ASSERT_EQ(curves.size(), 2u);
    // Longer waves focus further: z rises with wavelength, up the page.
    expect_drawn_to_scale(curves[0], f.colour.paraxial);
    expect_drawn_to_scale(curves[1], f.colour.best);
}

TEST(FocusPage, FieldsWithoutFociOrPlaneStillMakeAPage)
{
    struct Case {
        const char *name;
        void (*change)(grin::FocusFigure &);
    };
    const Case cases[] = {
        {"no image plane, no spots", [](grin::FocusFigure &f) { f.fields.has_plane = false, f.fields.spots.clear(); }},
        {"no foci", [](grin::FocusFigure &f) { f.fields.tangential.clear(), f.fields.sagittal.clear(); }},
        {"every spot a point", [](grin::FocusFigure &f) {
             for (grin::FieldSpot &s : f.fields.spots)
                 s.points.assign(s.points.size(), {0, 0}), s.rms = 0;
         }},
        {"one wavelength with a focus", [](grin::FocusFigure &f) { f.colour.best = {{0.55, 4.1}}; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        grin::FocusFigure f = ball_page_with_fields({0, 10});
        c.change(f);
        const std::string doc = page(f);
        expect_whole_page(doc);
        EXPECT_NE(doc.find("Field curvature"), std::string::npos);
    }
}

} // namespace
