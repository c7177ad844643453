// What the fit command reports and refuses, in-process through the real
// module: the residual shown is the one the plug-in gives at the printed
// block, and points that do not determine the terms are refused.
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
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

} // namespace
