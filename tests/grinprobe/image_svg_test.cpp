// The image page, drawn from a made-up pupil as the image command would
// hand it over: every panel present and labelled, the PSF's colours on the
// log scale it states, the Airy circle to scale, and nothing broken by
// empty or degenerate data.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "image.h"
#include "image_figure.h"
#include "png_decode.h"
#include "svg_text.h"

namespace {

// Spherical aberration and a little coma, NA 0.3 at 0.5876 um; every ray
// through the reference point.
grin::ImagePupil aberrated_pupil()
{
    grin::ImagePupil p;
    p.grid = 21;
    p.na = 0.3;
    p.reference_z = 4.14;
    for (int j = 0; j < 21; ++j)
        for (int i = 0; i < 21; ++i) {
            const double x = -1 + (2.0 * i + 1) / 21, y = -1 + (2.0 * j + 1) / 21, r2 = x * x + y * y;
            if (r2 > 1)
                continue;
            grin::PupilRay r;
            r.x = x;
            r.y = y;
            r.waves = 0.3 * r2 * r2 + 0.05 * (3 * r2 - 2) * y;
            r.direction = {-0.3 * x, -0.3 * y, std::sqrt(1 - 0.09 * r2)};
            p.rays.push_back(r);
        }
    return p;
}

const grin::ImageResult &result()
{
    static const grin::ImageResult r = grin::analyse_image(aberrated_pupil(), grin::ImageOptions{});
    return r;
}

std::string page(const grin::ImageFigure &f)
{
    std::ostringstream out;
    grin::write_image_svg(out, f);
    return out.str();
}

// The document without the embedded image's bytes, for searching its text.
std::string text_of(const std::string &doc)
{
    const std::size_t image = doc.find("base64,");
    return image == std::string::npos ? doc : doc.substr(0, image) + doc.substr(doc.find('"', image));
}

grin_test::DecodedPng embedded_png(const std::string &doc)
{
    const std::size_t start = doc.find("base64,") + 7, end = doc.find('"', start);
    // base64 decoded here, independently of the writer.
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned bits = 0, value = 0;
    for (std::size_t i = start; i < end && doc[i] != '='; ++i) {
        value = value << 6 | unsigned(digits.find(doc[i]));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((value >> bits) & 0xff);
        }
    }
    return grin_test::decode_png(bytes);
}

TEST(ImagePage, ShowsEveryPanelLabelled)
{
    const grin::ImageResult &r = result();
    ASSERT_EQ(r.sampling.why_not, "");
    const grin::ImageFigure f = grin::make_image_figure(r, "made-up pupil", "spherical aberration and coma");
    const std::string doc = page(f);
    // Left for a reader to look at (rsvg-convert -w 1200 it -o it.png).
    std::ofstream(testing::TempDir() + "image-page.svg") << doc;

    EXPECT_EQ(doc.rfind("<?xml", 0), 0u);
    EXPECT_EQ(doc.substr(doc.size() - 7), "</svg>\n");
    const std::string text = text_of(doc);
    EXPECT_EQ(text.find("nan"), std::string::npos);
    for (const char *label : {"PSF at best focus, log scale", "MTF at best focus", "Zernike terms (Noll)",
                              "Through focus", ">diffraction limit<", ">tangential<", ">sagittal<",
                              ">4 defocus<", ">7 coma y<", ">11 spherical<", ">22 secondary spherical<",
                              ">37 tertiary spherical<", ">Strehl ratio<", ">best focus<", ">diffraction focus<",
                              "Airy radius", "spherical aberration and coma"}) {
        SCOPED_TRACE(label);
        EXPECT_NE(text.find(label), std::string::npos);
    }
    EXPECT_EQ(f.zernike.size(), 37u);
    EXPECT_EQ(f.mtf_tangential.size(), r.mtf.size());
    EXPECT_EQ(f.strehl.size(), r.through_focus.size());
}

TEST(ImagePage, PsfIsCentredOnTheReferenceAndColouredInDecades)
{
    const grin::ImageResult &r = result();
    const grin::ImageFigure f = grin::make_image_figure(r, "t", "");
    // The crop is centred on the reference point: its middle value is the
    // PSF's sample there.
    ASSERT_EQ(f.psf.columns % 2, 1);
    ASSERT_EQ(f.psf.columns, f.psf.rows);
    const int half = f.psf.columns / 2;
    const std::size_t middle = std::size_t(half) * std::size_t(f.psf.columns) + std::size_t(half);
    const std::size_t p = std::size_t(r.psf.size / 2);
    EXPECT_EQ(f.psf.values[middle], r.psf.intensity[p * std::size_t(r.psf.size) + p]);
    EXPECT_NEAR(f.psf.x_max, (half + 0.5) * r.psf.spacing_um, 1e-12);

    // Decade d below a perfect pupil's peak is at (floor - d) / floor on
    // viridis; a made-up grid of 1, 1e-5 and 0 shows the ends.
    grin::ImageFigure g = f;
    g.psf.columns = 3;
    g.psf.rows = 1;
    g.psf.values = {1, 1e-5, 0};
    const grin_test::DecodedPng png = embedded_png(page(g));
    ASSERT_EQ(png.error, "");
    ASSERT_EQ(png.width, 3);
    ASSERT_EQ(png.height, 1);
    const auto top = grin::viridis(1), bottom = grin::viridis(0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(png.rgb[std::size_t(c)], top[std::size_t(c)]);
        EXPECT_EQ(png.rgb[std::size_t(3 + c)], bottom[std::size_t(c)]);
        EXPECT_EQ(png.rgb[std::size_t(6 + c)], bottom[std::size_t(c)]);
    }
}

TEST(ImagePage, AiryCircleIsToScaleWithThePsf)
{
    const grin::ImageFigure f = grin::make_image_figure(result(), "t", "");
    const std::string doc = page(f);
    // The image's width in pixels spans the grid's x range.
    const std::smatch image = [&] {
        std::smatch m;
        std::regex_search(doc, m, std::regex("<image clip-path=\"url\\(#psf\\)\" x=\"[^\"]*\" y=\"[^\"]*\" width=\"([^\"]*)\""));
        return m;
    }();
    ASSERT_FALSE(image.empty());
    const double scale = std::stod(image[1]) / (f.psf.x_max - f.psf.x_min);
    std::smatch circle;
    ASSERT_TRUE(std::regex_search(doc, circle, std::regex("<circle [^>]*r=\"([^\"]*)\" fill=\"none\" stroke=\"#ffffff\"")));
    EXPECT_NEAR(std::stod(circle[1]), f.airy_radius_um * scale, 0.02);
    EXPECT_GT(std::stod(circle[1]), 10) << "a visible circle";
}

TEST(ImagePage, EmptyOrDegenerateDataStillMakeAPage)
{
    struct Case {
        const char *name;
        void (*change)(grin::ImageFigure &);
    };
    const Case cases[] = {
        {"nothing at all", [](grin::ImageFigure &f) { f = grin::ImageFigure{}; }},
        {"every term 0", [](grin::ImageFigure &f) {
             for (auto &b : f.zernike)
                 b.waves = 0;
         }},
        {"one plane through focus", [](grin::ImageFigure &f) {
             f.strehl.resize(1), f.rms_wavefront.resize(1), f.rms_spot_um.resize(1);
         }},
        {"not-a-number figures", [](grin::ImageFigure &f) {
             f.zernike[3].waves = std::nan("");
             f.strehl[2].y = std::nan("");
             f.mtf_tangential[1].y = std::nan("");
         }},
        {"marks off the planes", [](grin::ImageFigure &f) { f.focus_marks = {{"far away", 1e6}}; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        grin::ImageFigure f = grin::make_image_figure(result(), "t", "");
        c.change(f);
        const std::string doc = page(f);
        EXPECT_EQ(doc.substr(doc.size() - 7), "</svg>\n");
        const std::string text = text_of(doc);
        EXPECT_EQ(text.find("nan"), std::string::npos);
        EXPECT_EQ(text.find("inf"), std::string::npos);
        EXPECT_EQ(doc.find("far away"), std::string::npos);
    }
}

// ---- Several wavelengths ---------------------------------------------------------

// A perfect circular pupil's MTF at s = frequency / cutoff:
// (2 / pi) (acos s - s sqrt(1 - s^2)).
double perfect_mtf(double s)
{
    return s >= 1 ? 0 : 2 / M_PI * (std::acos(s) - s * std::sqrt(1 - s * s));
}

// Three wavelengths given out of their order, each focus run with a
// paraxial focus 1 / ((n(l) - 1) K) of n(l) = 1.5 + 0.004 / l^2 and the
// best focus 0.01 nearer; an MTF whose limit is the perfect one to 1200
// cycles/mm, tangential and sagittal that limit times 0.9 and 0.8.
grin::ImageFigure colour_page(const std::vector<grin::Wavelength> &wavelengths)
{
    grin::ImageFigure f = grin::make_image_figure(result(), "made-up pupil", "three colours");
    std::vector<grin::FocusResult> runs(wavelengths.size());
    for (std::size_t i = 0; i < wavelengths.size(); ++i) {
        const double um = wavelengths[i].um;
        runs[i].first.paraxial_focus = 1 / ((0.5 + 0.004 / (um * um)) * 0.4);
        runs[i].best_focus = runs[i].first.paraxial_focus - 0.01;
    }
    grin::PolychromaticImage poly;
    for (int k = 0; k <= 24; ++k) {
        const double nu = 50.0 * k, limit = perfect_mtf(nu / 1200);
        poly.mtf.push_back({nu, 0.9 * limit, 0.8 * limit, limit});
    }
    grin::add_colour_panels(f, wavelengths, runs, poly);
    return f;
}

struct Rect {
    double left, top, width, height;
};
Rect clip_rect(const std::string &doc, const std::string &id)
{
    const std::regex rect("<clipPath id=\"" + id + "\"><rect x=\"([-0-9.]+)\" y=\"([-0-9.]+)\" width=\"([-0-9.]+)\" "
                          "height=\"([-0-9.]+)\"");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(doc, m, rect)) << id;
    return m.empty() ? Rect{0, 0, 1, 1} : Rect{std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
}

// The (x, y) pixels of each polyline inside <g clip-path="url(#id)">.
std::vector<std::vector<std::pair<double, double>>> polylines_in(const std::string &doc, const std::string &id)
{
    const std::size_t at = doc.find("<g clip-path=\"url(#" + id + ")\"");
    const std::string group = at == std::string::npos ? "" : doc.substr(at, doc.find("</g>", at) - at);
    std::vector<std::vector<std::pair<double, double>>> lines;
    const std::regex polyline("<polyline points=\"([^\"]*)\""), point("([-0-9.]+),([-0-9.]+)");
    for (auto it = std::sregex_iterator(group.begin(), group.end(), polyline); it != std::sregex_iterator(); ++it) {
        const std::string points = (*it)[1];
        lines.emplace_back();
        for (auto p = std::sregex_iterator(points.begin(), points.end(), point); p != std::sregex_iterator(); ++p)
            lines.back().push_back({std::stod((*p)[1]), std::stod((*p)[2])});
    }
    return lines;
}

TEST(ImagePage, SeveralWavelengthsAddThePolychromaticMtfAndTheFocalShift)
{
    const std::vector<grin::Wavelength> wavelengths{{0.6563, 1, {}}, {0.4861, 1, {}}, {0.5876, 2, {}}};
    const grin::ImageFigure f = colour_page(wavelengths);
    const std::string doc = page(f);
    std::ofstream(testing::TempDir() + "image-page-colour.svg") << doc;
    const std::string text = text_of(doc);
    EXPECT_EQ(text.find("nan"), std::string::npos);
    for (const char *label : {"Polychromatic MTF", ">weighted diffraction limit<", "Chromatic focal shift",
                              "wavelength (um)", "focus z (mm)", ">paraxial focus<"}) {
        SCOPED_TRACE(label);
        EXPECT_NE(text.find(label), std::string::npos);
    }
    // The MTF on [0, 1200] x [0, 1.05]: limit, tangential, sagittal, each
    // point where its closed form puts it (pixels are rounded to 0.01).
    const Rect r = clip_rect(doc, "poly-mtf");
    const auto lines = polylines_in(doc, "poly-mtf");
    ASSERT_EQ(lines.size(), 3u);
    const double factor[3] = {1, 0.9, 0.8};
    for (std::size_t c = 0; c < 3; ++c) {
        ASSERT_EQ(lines[c].size(), 25u);
        for (std::size_t k = 0; k < 25; ++k) {
            SCOPED_TRACE(k);
            const double nu = 50.0 * static_cast<double>(k);
            EXPECT_NEAR(lines[c][k].first, r.left + nu / 1200 * r.width, 0.006);
            EXPECT_NEAR(lines[c][k].second, r.top + (1.05 - factor[c] * perfect_mtf(nu / 1200)) / 1.05 * r.height,
                        0.006);
        }
    }
    // The focal shift in the order of wavelength, the shortest (nearest
    // focus) lowest, the 0.4861 um point first.
    const auto shift = polylines_in(doc, "shift");
    ASSERT_EQ(shift.size(), 1u) << "the paraxial curve's group; the best focus has its own";
    ASSERT_EQ(f.colour.paraxial.size(), 3u);
    EXPECT_EQ(f.colour.paraxial[0].x, 0.4861);
    EXPECT_EQ(f.colour.paraxial[2].x, 0.6563);
    EXPECT_LT(shift[0][0].first, shift[0][1].first);
    EXPECT_GT(shift[0][0].second, shift[0][2].second) << "a larger z higher up";
}

TEST(ImagePage, OneWavelengthHasNoColourRow)
{
    const grin::ImageFigure f = grin::make_image_figure(result(), "made-up pupil", "one colour");
    const std::string doc = page(f);
    EXPECT_EQ(doc.find("Polychromatic MTF"), std::string::npos);
    EXPECT_EQ(doc.find("Chromatic focal shift"), std::string::npos);
    // A run whose foci are all missing still draws the MTF and no NaN.
    grin::ImageFigure g = f;
    grin::add_colour_panels(g, {{0.5, 1, {}}, {0.6, 0, {}}}, std::vector<grin::FocusResult>(2),
                            grin::PolychromaticImage{});
    const std::string text = text_of(page(g));
    EXPECT_EQ(text.find("nan"), std::string::npos);
    EXPECT_EQ(text.find("inf"), std::string::npos);
}

} // namespace
