// What the fit command reports and refuses, in-process through the real
// module: the residual shown is the one the plug-in gives at the printed
// block, and points that do not determine the terms are refused.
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

#include "fit_command.h"
#include "fit_support.h"
#include "module_under_test.h"

namespace {

using testing_support::Fitted;
using testing_support::held;
using testing_support::run_fit;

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

    const double n0 = f.json["profile"]["n0"].get<double>();
    double coef[5];
    for (int i = 0; i < 5; ++i)
        coef[i] = f.json["profile"]["coef"][i].get<double>();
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

// A file is read once and its rows kept: an error on the last line of a
// long one still names that line, and nothing is printed.
TEST(FitInput, AnErrorOnTheLastLineOfALongFileNamesThatLine)
{
    struct Row {
        const char *name;
        const char *last;    // after 40 000 good rows and a comment
        const char *message; // regex; the line is 40 003: header, rows, comment
    };
    const Row rows[] = {
        {"a number with a tail", "3,1.2x\n", "^grinprobe: error: fit: long\\.csv:40003: n: expected a number, found '1\\.2x'\n$"},
        {"a field too many, no line break", "3,1.2,4",
         "^grinprobe: error: fit: long\\.csv:40003: expected 2 fields \\(2 columns in the header\\), found 3 in "
         "'3,1\\.2,4'\n$"},
        {"a negative distance", " -1 , 1.2\r\n", "^grinprobe: error: fit: long\\.csv:40003: r: expected a distance of 0 or more, found '-1'\n$"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        {
            std::ofstream file("long.csv", std::ios::binary);
            file << "r,n\n";
            for (int i = 0; i < 40000; ++i)
                file << 0.0001 * i << ',' << 1.5 - 1e-6 * i << '\n';
            file << "# the last\n" << row.last;
        }
        grin::FitSettings s;
        s.data_path = "long.csv";
        s.k = 0.5;
        std::ostringstream out, err;
        EXPECT_EQ(grin::ExitCode::usage, grin::run_fit(testing_support::module_under_test(), s, grin::Format::json, out, err));
        EXPECT_TRUE(std::regex_search(err.str(), std::regex(row.message))) << err.str();
        EXPECT_EQ("", out.str());
    }
}

// The rows kept span several of the blocks they are kept in, with a weight
// column (zero on every third row) and the columns in any order.  A
// quartic's own values give its terms back.  With a1..a4 held at the
// quartic's and the first thousand rows raised by e, n0 is the quartic's
// plus the weighted mean of the raise, e W_first / W_all: every row counts,
// with its own weight.
TEST(FitRecovery, FortyThousandWeightedRowsOfAQuarticGiveItsTermsBack)
{
    const std::array<double, 5> a = {1.52, -0.004, -0.03, 0.002, 0.0009};
    const auto quartic = [&](double r) { return a[0] + r * (a[1] + r * (a[2] + r * (a[3] + r * a[4]))); };
    constexpr int count = 40000, raised = 1000;
    constexpr double e = 1e-4;
    const double k = -0.4, zc = 1 / k;
    const auto weight_of = [](int i) { return i % 3 == 0 ? 0 : i % 3 == 1 ? 1 : 2.5; };
    double weight_all = 0, weight_raised = 0;
    int weighted = 0;
    for (int i = 0; i < count; ++i) {
        weight_all += weight_of(i);
        weight_raised += i < raised ? weight_of(i) : 0;
        weighted += weight_of(i) > 0 ? 1 : 0;
    }
    struct Layout {
        const char *name;
        const char *header;
        bool points;
    };
    for (const Layout &layout : {Layout{"r,n", "n,weight,r", false}, Layout{"x,y,z,n", "weight,z,n,y,x", true}}) {
        SCOPED_TRACE(layout.name);
        const auto write = [&](double raise) {
            std::ofstream file("quartic.csv", std::ios::binary);
            file << layout.header << "\n";
            for (int i = 0; i < count; ++i) {
                const double r = 2.5 * ((i * 7919) % count) / (count - 1.0), w = weight_of(i);
                const double up = i < raised ? raise : 0;
                char line[160];
                if (layout.points) {
                    // On a spiral about the centre (0, 0, 1/k).
                    const double polar = 0.37 * i, azimuth = 2.1 * i;
                    const double x = r * std::sin(polar) * std::cos(azimuth), y = r * std::sin(polar) * std::sin(azimuth);
                    const double z = zc + r * std::cos(polar), dz = z - zc;
                    std::snprintf(line, sizeof line, "%g,%.17g,%.17g,%.17g,%.17g\n", w, z,
                                  quartic(std::sqrt(x * x + y * y + dz * dz)) + up, y, x);
                } else {
                    std::snprintf(line, sizeof line, "%.17g,%g,%.17g\n", quartic(r) + up, w, r);
                }
                file << line;
            }
        };
        grin::FitSettings s;
        s.data_path = "quartic.csv";
        s.k = k;
        write(0);
        Fitted f = run_fit(s);
        ASSERT_EQ(grin::ExitCode::ok, f.code) << f.err;
        for (int j = 0; j < 5; ++j)
            EXPECT_NEAR(a[j], f.terms()[j], 1e-11) << grin::term_names[j];
        EXPECT_EQ(weighted, f.json["points"].get<int>());
        EXPECT_LT(f.json["max"].get<double>(), 1e-12);

        write(e);
        s.held = held({{1, a[1]}, {2, a[2]}, {3, a[3]}, {4, a[4]}});
        f = run_fit(s);
        ASSERT_EQ(grin::ExitCode::ok, f.code) << f.err;
        EXPECT_NEAR(a[0] + e * weight_raised / weight_all, f.terms()[0], 1e-13);
    }
}

} // namespace
