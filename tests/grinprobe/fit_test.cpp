// The fit command in-process, through the real module: known quartics come
// back from their own data, the classic laws give the continuous
// least-squares optimum (worked out here by Gauss-Legendre quadrature and
// exact moments), held terms stay exactly as given, and the residual shown
// is the one the plug-in gives.  Then the data reader's refusals.
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fit.h"
#include "fit_command.h"
#include "fit_data.h"
#include "module_under_test.h"
#include "parse.h"
#include "svg_panels.h"

namespace {

using testing_support::module_under_test;

struct Fitted {
    grin::ExitCode code;
    nlohmann::json json; // the output, when the code is ok
    std::string err;
    std::array<double, 5> terms() const // n0, a1..a4
    {
        return {json["n0"].get<double>(), json["coef"][0].get<double>(), json["coef"][1].get<double>(),
                json["coef"][2].get<double>(), json["coef"][3].get<double>()};
    }
};

Fitted run_fit(const grin::FitSettings &s)
{
    std::ostringstream out, err;
    Fitted f{grin::run_fit(module_under_test(), s, grin::Format::json, out, err), {}, err.str()};
    if (f.code == grin::ExitCode::ok)
        f.json = nlohmann::json::parse(out.str());
    return f;
}

grin::HeldTerms held(std::initializer_list<std::pair<int, double>> terms)
{
    grin::HeldTerms h;
    for (const auto &[j, v] : terms) {
        h.held[j] = true;
        h.value[j] = v;
    }
    return h;
}

double quartic(const std::array<double, 5> &a, double r)
{
    return a[0] + r * (a[1] + r * (a[2] + r * (a[3] + r * a[4])));
}

// ---- exact recovery ------------------------------------------------------------

struct Quartic {
    const char *name;
    std::array<double, 5> terms; // n0, a1..a4
    double k;
};

const Quartic quartics[] = {
    {"the sample lens", {1.6, 0, -0.025, 0, 0}, 0.5},
    {"every term, centre below the origin", {1.5, 0.03, -0.02, 0.004, -0.0007}, -0.25},
    {"steep, centre close above", {2.0, -0.3, 0.1, -0.02, 0.001}, 2.0},
    {"gentle, centre far below", {1.45, 0.01, 0.002, -0.001, 0.0001}, -0.1},
};

TEST(FitRecovery, QuarticDataGiveTheirTermsBackFromRadii)
{
    for (const Quartic &q : quartics) {
        SCOPED_TRACE(q.name);
        {
            std::ofstream file("fit-radial.csv", std::ios::binary);
            file << "r,n\n";
            for (int i = 0; i <= 60; ++i) {
                const double r = 3.0 * i / 60;
                char line[80];
                std::snprintf(line, sizeof line, "%.17g,%.17g\n", r, quartic(q.terms, r));
                file << line;
            }
        }
        grin::FitSettings s;
        s.data_path = "fit-radial.csv";
        s.k = q.k;
        const Fitted f = run_fit(s);
        ASSERT_EQ(grin::ExitCode::ok, f.code) << f.err;
        for (int j = 0; j < 5; ++j)
            EXPECT_NEAR(q.terms[j], f.terms()[j], 1e-10) << grin::term_names[j];
        EXPECT_EQ(q.k, f.json["coef"][4].get<double>());
        EXPECT_EQ(61, f.json["points"].get<int>());
    }
}

TEST(FitRecovery, QuarticDataGiveTheirTermsBackFromPointsAboutTheCentre)
{
    for (const Quartic &q : quartics) {
        SCOPED_TRACE(q.name);
        const double zc = 1 / q.k;
        {
            // Points on a spiral about the centre (0, 0, 1/k), r up to 3.
            std::ofstream file("fit-points.csv", std::ios::binary);
            file << "x,y,z,n\n";
            for (int i = 0; i < 200; ++i) {
                const double r = 3.0 * (i + 0.5) / 200, polar = 0.37 * i, azimuth = 2.1 * i;
                const double x = r * std::sin(polar) * std::cos(azimuth), y = r * std::sin(polar) * std::sin(azimuth);
                const double z = zc + r * std::cos(polar);
                const double dz = z - zc, rr = std::sqrt(x * x + y * y + dz * dz);
                char line[120];
                std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g,%.17g\n", x, y, z, quartic(q.terms, rr));
                file << line;
            }
        }
        grin::FitSettings s;
        s.data_path = "fit-points.csv";
        s.k = q.k;
        const Fitted f = run_fit(s);
        ASSERT_EQ(grin::ExitCode::ok, f.code) << f.err;
        for (int j = 0; j < 5; ++j)
            EXPECT_NEAR(q.terms[j], f.terms()[j], 1e-10) << grin::term_names[j];
    }
}

// Many more points than one block of the factorisation holds, with weights.
TEST(FitRecovery, AHundredThousandWeightedPointsGiveTheTermsBack)
{
    const std::array<double, 5> a = {1.52, -0.004, -0.03, 0.002, 0.0009};
    grin::ProfileFit fit(grin::HeldTerms{}, 2.5);
    for (int i = 0; i < 100000; ++i) {
        const double r = 2.5 * ((i * 7919) % 100000) / 99999.0;
        fit.add(r, quartic(a, r), 1 + (i % 3));
    }
    EXPECT_EQ(100000u, fit.points());
    const grin::FitResult result = fit.solve();
    for (int j = 0; j < 5; ++j)
        EXPECT_NEAR(a[j], result.terms[j], 1e-11) << grin::term_names[j];
}

// ---- the laws against their continuous optimum -----------------------------------

// Gauss-Legendre nodes and weights on [0, 1]: exact for polynomials of
// degree below 2 * count, and for the smooth laws accurate to rounding.
struct Quadrature {
    std::vector<double> u, w;
};

Quadrature gauss_legendre(int count)
{
    Quadrature q;
    const double pi = std::acos(-1.0);
    for (int i = 0; i < count; ++i) {
        // Newton's method on P_count from the usual first guess.
        double x = std::cos(pi * (i + 0.75) / (count + 0.5)), derivative = 0;
        for (int iteration = 0; iteration < 100; ++iteration) {
            double p0 = 1, p1 = x;
            for (int n = 2; n <= count; ++n) {
                const double p2 = ((2 * n - 1) * x * p1 - (n - 1) * p0) / n;
                p0 = p1;
                p1 = p2;
            }
            derivative = count * (x * p1 - p0) / (x * x - 1);
            const double step = p1 / derivative;
            x -= step;
            if (std::fabs(step) < 1e-16)
                break;
        }
        q.u.push_back(0.5 * (x + 1));
        q.w.push_back(1 / ((1 - x * x) * derivative * derivative)); // half of 2 / ((1 - x^2) P'^2)
    }
    return q;
}

// The terms minimising the integral over [0, R] of (n(r) - law(r))^2, the
// held ones at their values: in u = r / R the normal equations are
// sum_j G_ij c_j = b_i over the free i, j, with the exact moments
// G_ij = integral_0^1 u^(i+j) du = 1 / (i + j + 1) and b_i the law's moment
// less the held terms' part; then a_j = c_j / R^j.
std::array<double, 5> continuous_optimum(grin::Law law, double radius, double outside, const grin::HeldTerms &h)
{
    const Quadrature q = gauss_legendre(48);
    std::array<double, 5> c{};
    std::vector<int> free;
    for (int j = 0; j < 5; ++j) {
        if (h.held[j])
            c[j] = h.value[j] * std::pow(radius, j);
        else
            free.push_back(j);
    }
    const std::size_t m = free.size();
    std::vector<std::vector<double>> a(m, std::vector<double>(m + 1));
    for (std::size_t row = 0; row < m; ++row) {
        const int i = free[row];
        double b = 0;
        for (std::size_t k = 0; k < q.u.size(); ++k) {
            const double u = q.u[k];
            const double wanted = law == grin::Law::luneburg ? outside * std::sqrt(2 - u * u) : 2 * outside / (1 + u * u);
            b += q.w[k] * std::pow(u, i) * wanted;
        }
        for (int j = 0; j < 5; ++j)
            if (h.held[j])
                b -= c[j] / (i + j + 1);
        for (std::size_t col = 0; col < m; ++col)
            a[row][col] = 1.0 / (i + free[col] + 1);
        a[row][m] = b;
    }
    // Gaussian elimination with partial pivoting.
    for (std::size_t col = 0; col < m; ++col) {
        std::size_t pivot = col;
        for (std::size_t row = col + 1; row < m; ++row)
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col]))
                pivot = row;
        std::swap(a[col], a[pivot]);
        for (std::size_t row = col + 1; row < m; ++row) {
            const double f = a[row][col] / a[col][col];
            for (std::size_t k = col; k <= m; ++k)
                a[row][k] -= f * a[col][k];
        }
    }
    for (std::size_t row = m; row-- > 0;) {
        double v = a[row][m];
        for (std::size_t col = row + 1; col < m; ++col)
            v -= a[row][col] * c[free[col]];
        c[free[row]] = v / a[row][row];
    }
    std::array<double, 5> terms{};
    for (int j = 0; j < 5; ++j)
        terms[j] = h.held[j] ? h.value[j] : c[j] / std::pow(radius, j);
    return terms;
}

TEST(FitLaws, TheFitIsTheContinuousLeastSquaresOptimum)
{
    struct Row {
        const char *name;
        grin::Law law;
        double radius, outside;
        grin::HeldTerms held;
    };
    const Row rows[] = {
        {"Luneburg, every term", grin::Law::luneburg, 2, 1, {}},
        {"Luneburg, even", grin::Law::luneburg, 2, 1, held({{1, 0}, {3, 0}})},
        {"Luneburg in water, small, even", grin::Law::luneburg, 0.5, 1.33, held({{1, 0}, {3, 0}})},
        {"fisheye, every term", grin::Law::fisheye, 2, 1, {}},
        {"fisheye, even", grin::Law::fisheye, 2, 1, held({{1, 0}, {3, 0}})},
        {"fisheye, n0 held off its optimum", grin::Law::fisheye, 3, 1.2, held({{0, 2.5}})},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        grin::FitSettings s;
        s.law = row.law;
        s.radius = row.radius;
        s.outside = row.outside;
        s.k = 1 / row.radius;
        s.held = row.held;
        const Fitted f = run_fit(s);
        ASSERT_EQ(grin::ExitCode::ok, f.code) << f.err;
        const std::array<double, 5> optimum = continuous_optimum(row.law, row.radius, row.outside, row.held);
        // Compared in u = r / R, where each term contributes up to its size.
        for (int j = 0; j < 5; ++j)
            EXPECT_NEAR(optimum[j] * std::pow(row.radius, j), f.terms()[j] * std::pow(row.radius, j), 1e-7)
                << grin::term_names[j];
        EXPECT_EQ(1001, f.json["points"].get<int>());
    }
}

TEST(FitLaws, HeldTermsAreExactlyTheGivenValues)
{
    grin::FitSettings s;
    s.law = grin::Law::luneburg;
    s.radius = 2;
    s.k = 0.5;
    s.held = held({{0, 0x1.6a09e667f3bcdp+0}, {1, 0}, {3, -0x1.0624dd2f1a9fcp-10}});
    const Fitted f = run_fit(s);
    ASSERT_EQ(grin::ExitCode::ok, f.code) << f.err;
    EXPECT_EQ(0x1.6a09e667f3bcdp+0, f.terms()[0]);
    EXPECT_EQ(0.0, f.terms()[1]);
    EXPECT_FALSE(std::signbit(f.terms()[1]));
    EXPECT_EQ(-0x1.0624dd2f1a9fcp-10, f.terms()[3]);
}

// What is reported is what the host gets: the module evaluated with the
// printed block at (r, 0, 1/k), on the radius across the axis, where its
// distance from the centre is r exactly.
TEST(FitResiduals, TheLargestResidualIsThePluginsAtThePrintedBlock)
{
    std::vector<std::array<double, 2>> wanted;
    {
        std::ofstream file("fit-cosine.csv", std::ios::binary);
        file << "# not a quartic\nr,n\n";
        for (int i = 0; i <= 40; ++i) {
            const double r = 0.05 * i, n = 1.5 + 0.1 * std::cos(2 * r);
            char line[80];
            std::snprintf(line, sizeof line, "%a,%a\n", r, n);
            file << line;
            wanted.push_back({r, n});
        }
    }
    grin::FitSettings s;
    s.data_path = "fit-cosine.csv";
    s.k = -0.75;
    const Fitted f = run_fit(s);
    ASSERT_EQ(grin::ExitCode::ok, f.code) << f.err;

    const double n0 = f.json["n0"].get<double>();
    double coef[5];
    for (int i = 0; i < 5; ++i)
        coef[i] = f.json["coef"][i].get<double>();
    double largest = -1, at = -1;
    for (const auto &[r, n] : wanted) {
        const double xyz[3] = {r, 0, 1 / s.k};
        const double d = std::fabs(testing_support::evaluate(n0, coef, xyz).n - n);
        if (d > largest)
            largest = d, at = r;
    }
    EXPECT_EQ(largest, f.json["max"].get<double>());
    EXPECT_EQ(at, f.json["at"].get<double>());
    EXPECT_GT(largest, 1e-6); // a quartic cannot be a cosine
    EXPECT_LE(f.json["rms"].get<double>(), largest);
}

// A fit without residual still names where its largest residual, 0, is:
// at a point of the data, not at the centre where there is none.
TEST(FitResiduals, AnExactFitReportsZeroAtAPointOfTheData)
{
    // One point, n0 alone free: n0 is its index, exactly.
    std::ofstream("fit-constant.csv", std::ios::binary) << "r,n\n2.5,1.25\n";
    grin::FitSettings s;
    s.data_path = "fit-constant.csv";
    s.k = 0.5;
    s.held = held({{1, 0}, {2, 0}, {3, 0}, {4, 0}});
    const Fitted f = run_fit(s);
    ASSERT_EQ(grin::ExitCode::ok, f.code) << f.err;
    EXPECT_EQ(1.25, f.terms()[0]);
    EXPECT_EQ(0, f.json["max"].get<double>());
    EXPECT_EQ(0, f.json["rms"].get<double>());
    EXPECT_EQ(2.5, f.json["at"].get<double>());
}

TEST(FitInput, PointsThatDoNotDetermineTheTermsAreRefusedWithTheirCondition)
{
    {
        std::ofstream file("fit-one-radius.csv", std::ios::binary);
        file << "r,n\n";
        for (int i = 0; i < 10; ++i)
            file << "1.25," << 1.5 + 0.001 * i << "\n";
    }
    grin::FitSettings s;
    s.data_path = "fit-one-radius.csv";
    s.k = 0.5;
    Fitted f = run_fit(s);
    EXPECT_EQ(grin::ExitCode::usage, f.code);
    EXPECT_TRUE(std::regex_search(f.err, std::regex("^grinprobe: error: fit: 'fit-one-radius\\.csv': the points do not "
                                                    "determine the free terms \\(n0, a1, a2, a3, a4\\): condition number")))
        << f.err;

    // Holding all but n0, the same points fit: n0 is their mean.
    s.held = held({{1, 0}, {2, 0}, {3, 0}, {4, 0}});
    f = run_fit(s);
    ASSERT_EQ(grin::ExitCode::ok, f.code) << f.err;
    EXPECT_NEAR(1.5045, f.terms()[0], 1e-14);
}

// ---- the picture ------------------------------------------------------------------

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

// ---- the data file ----------------------------------------------------------------

TEST(FitData, ReadsNamedColumnsInAnyOrderSkippingCommentsAndBlanks)
{
    std::istringstream in("# measured\n\n n , r,weight\r\n1.5,0,2\r\n# mid\n  1.4 ,1e0, 0\n");
    grin::DataReader reader(in, "data.csv");
    EXPECT_EQ(grin::DataLayout::radial, reader.layout());
    grin::DataRow row;
    ASSERT_TRUE(reader.next(row));
    EXPECT_EQ(0, row.r);
    EXPECT_EQ(1.5, row.n);
    EXPECT_EQ(2, row.weight);
    EXPECT_EQ(4, row.line);
    ASSERT_TRUE(reader.next(row));
    EXPECT_EQ(1, row.r);
    EXPECT_EQ(1.4, row.n);
    EXPECT_EQ(0, row.weight);
    EXPECT_EQ(6, row.line);
    EXPECT_FALSE(reader.next(row));

    std::istringstream points("\xEF\xBB\xBFz,n,x,y\n3,1.6,1,2\n"); // as a spreadsheet writes it
    grin::DataReader point_reader(points, "p.csv");
    EXPECT_EQ(grin::DataLayout::points, point_reader.layout());
    ASSERT_TRUE(point_reader.next(row));
    EXPECT_EQ((std::array<double, 3>{1, 2, 3}), row.xyz);
    EXPECT_EQ(1, row.weight); // no weight column
}

TEST(FitData, RefusesBadFilesNamingTheLineAndTheColumn)
{
    struct Row {
        const char *name;
        const char *text;    // the file
        const char *message; // regex searched for in the error
    };
    const Row rows[] = {
        // the header
        {"empty", "", "^data\\.csv: no header line naming the columns"},
        {"only comments", "# nothing\n\n", "^data\\.csv: no header line"},
        {"unknown column", "r,n,q\n", "^data\\.csv:1: unknown column 'q'"},
        {"a column twice", "r,n,r\n", "^data\\.csv:1: column 'r' named twice"},
        {"no index", "r,weight\n", "^data\\.csv:1: no column 'n'"},
        {"no position", "n,weight\n", "^data\\.csv:1: no column 'r' or 'x,y,z'"},
        {"a point without z", "x,y,n\n", "^data\\.csv:1: no column 'z'"},
        {"radius and points", "r,x,y,z,n\n", "^data\\.csv:1: both 'r' and point columns"},
        {"names are case-sensitive", "R,n\n", "^data\\.csv:1: unknown column 'R'"},
        {"header of bytes", "r,n,\x01\xff\n", "^data\\.csv:1: unknown column '\\\\x01\\\\xFF'"},
        // the rows
        {"negative r", "r,n\n1,1.5\n-0.5,1.4\n", "^data\\.csv:3: r: expected a distance of 0 or more, found '-0\\.5'"},
        {"NaN index", "r,n\n1,nan\n", "^data\\.csv:2: n: expected a finite number, found 'nan'"},
        {"infinite coordinate", "x,y,z,n\n0,-inf,0,1\n", "^data\\.csv:2: y: expected a finite number, found '-inf'"},
        {"negative weight", "r,n,weight\n1,1.5,-1\n", "^data\\.csv:2: weight: expected a weight of 0 or more, found '-1'"},
        {"NaN weight", "r,n,weight\n1,1.5,nan\n", "^data\\.csv:2: weight: expected a finite number"},
        {"a field too many", "r,n\n1,1.5,3\n", "^data\\.csv:2: expected 2 fields \\(2 columns in the header\\), found 3"},
        {"a field short", "x,y,z,n\n1,2,1.5\n", "^data\\.csv:2: expected 4 fields"},
        {"empty field", "r,n\n1,\n", "^data\\.csv:2: n: expected a number, found nothing"},
        {"trailing garbage", "r,n\n\n1,1.5x\n", "^data\\.csv:3: n: expected a number, found '1\\.5x'"},
        {"out of range", "r,n\n1e999,1\n", "^data\\.csv:2: r: number out of the range of a double"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::istringstream in(row.text);
        try {
            grin::DataReader reader(in, "data.csv");
            grin::DataRow data;
            while (reader.next(data)) {
            }
            ADD_FAILURE() << "read without an error";
        } catch (const grin::ParseError &e) {
            EXPECT_TRUE(std::regex_search(e.what(), std::regex(row.message))) << e.what();
        }
    }
}

} // namespace
