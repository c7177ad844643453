// focus's and image's --table exports, through the real module: each
// table in full, checked against the figures the same run gives in JSON,
// recomputed here from the rows (the spot's RMS about its centroid, the
// wavefront's RMS after a least-squares piston and tilt of our own).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "focus_command.h"
#include "image_command.h"
#include "module_under_test.h"

namespace {

using Rows = std::vector<std::vector<double>>;

// A CSV of numbers: its header, and its rows (a non-number field as NaN).
struct Csv {
    // First line of the text as it stands, not split, so the tests compare it whole. The column
    // numbers they use on the rows follow its order.
    std::string header;
    Rows rows;
};
// Splits the text at newlines and each line at commas, with no handling of quotes. A field counts
// as a number only if strtod consumes all of it: "1.5" gives 1.5, while "1.5x" or an empty field
// between two commas gives NaN. An empty field after a line's last comma adds nothing to the row.
// Empty text gives an empty header and no rows.
Csv parse_csv(const std::string &text)
{
    std::istringstream in(text);
    Csv csv;
    std::getline(in, csv.header);
    for (std::string line; std::getline(in, line);) {
        std::vector<double> row;
        std::istringstream fields(line);
        for (std::string f; std::getline(fields, f, ',');) {
            char *end = nullptr;
            const double v = std::strtod(f.c_str(), &end);
            row.push_back(end != f.c_str() && *end == 0 ? v : std::nan(""));
        }
        csv.rows.push_back(row);
    }
    return csv;
}

// The same element for each run, so a CSV run and a JSON run differ only in table and format and
// their numbers can be compared.
grin::FocusSettings focus_settings(const std::string &table)
{
    grin::FocusSettings s;
    s.element = {grin::Element::Kind::ball, {{0, 0, 2}, 2}, {}};
    s.table = table;
    return s;
}

// EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
// value. After a failed run the test goes on with whatever was written, and the err text is in the
// failure message.
std::string run_focus(const grin::FocusSettings &s, grin::Format format)
{
    std::ostringstream out, err;
    EXPECT_EQ(grin::run_focus(testing_support::module_under_test(), grin::sample_profile, s, format, out, err),
              grin::ExitCode::ok)
        << err.str();
    return out.str();
}

// The aperture is fixed here for the JSON and the CSV runs alike; set for one of them alone, their
// figures would no longer describe the same beam.
grin::ImageSettings image_settings(const std::string &table)
{
    grin::ImageSettings s;
    s.element = {grin::Element::Kind::ball, {{0, 0, 2}, 2}, {}};
    s.options.aperture = 0.6;
    s.table = table;
    return s;
}

std::string run_image(const grin::ImageSettings &s, grin::Format format)
{
    std::ostringstream out, err;
    EXPECT_EQ(grin::run_image(testing_support::module_under_test(), grin::sample_profile, s, format, out, err),
              grin::ExitCode::ok)
        << err.str();
    return out.str();
}

TEST(TableExport, FocusSpotIsEveryRayAtTheBestFocusWithTheRmsItsFiguresGive)
{
    const nlohmann::json doc = nlohmann::json::parse(run_focus(focus_settings(""), grin::Format::json));
    const Csv spot = parse_csv(run_focus(focus_settings("spot"), grin::Format::csv));
    EXPECT_EQ(spot.header, "ray,pupil_x,pupil_y,x,y");
    ASSERT_EQ(spot.rows.size(), doc["beam"]["pupil_rays"].get<std::size_t>());
    // Two passes, because distances can be taken only once the centroid is known. Points at x = 0
    // and x = 2 with y = 0 have their centroid at 1, so d2 is 1 for each, and the RMS and the
    // largest distance are both 1.
    double cx = 0, cy = 0;
    for (const auto &r : spot.rows)
        cx += r[3], cy += r[4];
    cx /= double(spot.rows.size()), cy /= double(spot.rows.size());
    double sum = 0, largest = 0;
    for (const auto &r : spot.rows) {
        const double d2 = (r[3] - cx) * (r[3] - cx) + (r[4] - cy) * (r[4] - cy);
        sum += d2;
        largest = std::max(largest, std::sqrt(d2));
        EXPECT_LE(r[1] * r[1] + r[2] * r[2], 1.8 * 1.8 * (1 + 1e-15)) << "within the entrance pupil";
    }
    // The sum holds x and y together and is divided by the number of rays, so this is the radial
    // RMS, not that of one axis.
    EXPECT_NEAR(std::sqrt(sum / double(spot.rows.size())), doc["spot"]["best"]["rms"].get<double>(), 1e-12);
    EXPECT_NEAR(largest, doc["spot"]["best"]["geometric"].get<double>(), 1e-12);
}

TEST(TableExport, FocusWavefrontLessItsOwnPistonAndTiltHasTheRmsItsFiguresGive)
{
    const nlohmann::json doc = nlohmann::json::parse(run_focus(focus_settings(""), grin::Format::json));
    const Csv map = parse_csv(run_focus(focus_settings("wavefront"), grin::Format::csv));
    EXPECT_EQ(map.header, "pupil_x,pupil_y,opd");
    const std::size_t n = map.rows.size();
    ASSERT_EQ(n, doc["beam"]["pupil_rays"].get<std::size_t>());
    // Least squares w ~ c0 + c1 x + c2 y: the normal equations, by Cramer's
    // rule (long double; the test keeps clear of the library's Eigen).
    long double m[3][3] = {}, b[3] = {};
    // Adds each row's share to the symmetric 3 x 3 matrix m and the right-hand side b; m[0][0]
    // ends up as the number of rows.
    for (const auto &r : map.rows) {
        EXPECT_LE(r[0] * r[0] + r[1] * r[1], 1 + 1e-15) << "the unit disc";
        const long double f[3] = {1, r[0], r[1]};
        for (int i = 0; i < 3; ++i) {
            b[i] += f[i] * r[2];
            for (int j = 0; j < 3; ++j)
                m[i][j] += f[i] * f[j];
        }
    }
    // Expansion along the first row.
    const auto det = [](const long double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    long double c[3];
    // Coefficient k is the determinant of m with column k replaced by b, over that of m. The
    // division needs at least three pupil points that are not on one line; otherwise det(m) is
    // zero.
    for (int k = 0; k < 3; ++k) {
        long double mk[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                mk[i][j] = j == k ? b[i] : m[i][j];
        c[k] = det(mk) / det(m);
    }
    // The fitted piston leaves residuals with zero mean, so the root of their mean square is
    // already the RMS about the mean.
    long double sum = 0;
    for (const auto &r : map.rows) {
        const long double e = r[2] - (c[0] + c[1] * r[0] + c[2] * r[1]);
        sum += e * e;
    }
    EXPECT_NEAR(double(std::sqrt(sum / n)), doc["wavefront"]["rms"].get<double>(),
                1e-9 * doc["wavefront"]["rms"].get<double>());
}

TEST(TableExport, FocusLsaRowsAreTheFiguresRows)
{
    const nlohmann::json doc = nlohmann::json::parse(run_focus(focus_settings(""), grin::Format::json));
    const Csv lsa = parse_csv(run_focus(focus_settings("lsa"), grin::Format::csv));
    EXPECT_EQ(lsa.header, "height,focus,lsa");
    // Fatal on a mismatch, because the loop indexes the JSON array by the CSV's row number.
    ASSERT_EQ(lsa.rows.size(), doc["lsa"].size());
    for (std::size_t i = 0; i < lsa.rows.size(); ++i) {
        // Exact equality: both formats must print enough digits to read back as the same double. A
        // field parsed as NaN fails here too, as NaN equals nothing.
        EXPECT_EQ(lsa.rows[i][0], doc["lsa"][i]["height"].get<double>());
        EXPECT_EQ(lsa.rows[i][1], doc["lsa"][i]["focus"].get<double>());
        EXPECT_EQ(lsa.rows[i][2], doc["lsa"][i]["lsa"].get<double>());
    }
}

TEST(TableExport, ImageTablesHoldEveryRowOfTheirFigures)
{
    grin::ImageSettings fringe = image_settings("");
    // Set on the object that serves both the JSON run and the zernike table, so both carry the
    // Fringe terms.
    fringe.fringe = true;
    const nlohmann::json doc = nlohmann::json::parse(run_image(fringe, grin::Format::json));

    const Csv mtf = parse_csv(run_image(image_settings("mtf"), grin::Format::csv));
    EXPECT_EQ(mtf.header, "frequency,tangential,sagittal,diffraction_limit");
    EXPECT_EQ(mtf.rows.size(), doc["mtf"].size());

    fringe.table = "zernike";
    const Csv zernike = parse_csv(run_image(fringe, grin::Format::csv));
    EXPECT_EQ(zernike.header, "order,j,n,m,waves");
    ASSERT_EQ(zernike.rows.size(), 74u) << "37 Noll terms, then 37 Fringe";
    // One pass checks both halves: k = 0 compares row 0 with the first Noll term and row 37 with
    // the first Fringe term.
    for (std::size_t k = 0; k < 37; ++k) {
        EXPECT_EQ(zernike.rows[k][1], double(k + 1));
        EXPECT_EQ(zernike.rows[k][4], doc["zernike"][k]["waves"].get<double>());
        EXPECT_EQ(zernike.rows[37 + k][4], doc["zernike_fringe"][k]["waves"].get<double>());
    }

    const Csv planes = parse_csv(run_image(image_settings("through-focus"), grin::Format::csv));
    EXPECT_EQ(planes.header, "z,rms_spot,rms_wavefront,strehl");
    ASSERT_EQ(planes.rows.size(), doc["through_focus"].size());
    for (std::size_t k = 0; k < planes.rows.size(); ++k)
        EXPECT_EQ(planes.rows[k][3], doc["through_focus"][k]["strehl"].get<double>());

    // The PSF's grid: P x P samples spaced as stated, the reference at the
    // centre, none above the peak the Strehl ratio is climbed to.
    const Csv psf = parse_csv(run_image(image_settings("psf"), grin::Format::csv));
    EXPECT_EQ(psf.header, "x,y,intensity");
    const std::size_t size = doc["image_grid"]["psf_size"].get<std::size_t>();
    const double spacing = doc["image_grid"]["psf_spacing"].get<double>();
    ASSERT_EQ(psf.rows.size(), size * size);
    double highest = 0;
    for (const auto &r : psf.rows)
        highest = std::max(highest, r[2]);
    // Neighbouring rows differ by one spacing in x, so x runs fastest. The reference is then at
    // row size / 2, column size / 2: for a size of 4, index 4 * 2 + 2 = 10.
    EXPECT_NEAR(psf.rows[1][0] - psf.rows[0][0], spacing, 1e-12 * spacing);
    EXPECT_EQ(psf.rows[size * (size / 2) + size / 2][0], 0);
    EXPECT_EQ(psf.rows[size * (size / 2) + size / 2][1], 0);
    EXPECT_LE(highest, doc["strehl"].get<double>() * (1 + 1e-12));
    // The samples may straddle the true peak, so the highest one need only come within 10 % of the
    // Strehl ratio.
    EXPECT_GT(highest, 0.9 * doc["strehl"].get<double>());

    const Csv spot = parse_csv(run_image(image_settings("spot"), grin::Format::csv));
    EXPECT_EQ(spot.rows.size(), doc["beam"]["pupil_rays"].get<std::size_t>());
}

} // namespace
