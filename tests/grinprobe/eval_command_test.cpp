// The eval command through the real module, in this process: thousands of
// points stream through block after block with the profile's values in
// every row, a bad line stops it after the whole blocks before it, and any
// number of points takes the memory of a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include "eval_command.h"
#include "module_under_test.h"
#include "parse.h"

namespace {

using testing_support::bits;
using testing_support::describe;
using Point = std::array<double, 3>;

// Every term of the profile at work: n = 1.6 at the centre (0, 0, 2).
const grin::Profile profile{1.6, {0.0031, -0.025, 0.0013, -0.00041, 0.5}};

struct Outcome {
    int code;
    std::string out, err;
};

Outcome eval(std::istream &in, grin::Format format)
{
    std::ostringstream out, err;
    const grin::EvalSettings settings; // the points from `in`
    const int code = static_cast<int>(
        grin::run_eval(testing_support::module_under_test(), profile, settings, format, in, false, out, err));
    return {code, out.str(), err.str()};
}

// Point i of a spread through the ball and past it, in a fixed order; the
// centre itself at the last point of the first block and the first of the
// second, where the vector is NaN.
Point point(std::size_t i)
{
    if (i == grin::eval_block_points - 1 || i == grin::eval_block_points)
        return {0, 0, 2};
    const double t = static_cast<double>(i % 997) / 997;
    return {3.1 * t - 1.7, 1.3 - 2.9 * t * t, 4.4 * t - 0.2 + static_cast<double>(i % 7) * 1e-3};
}

// The points as CSV lines, each coordinate written so that it reads back
// to the same double.
std::string csv_lines(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const Point p = point(i);
        for (int c = 0; c < 3; ++c) {
            char field[32];
            text.append(field, std::to_chars(field, field + sizeof field, p[c]).ptr);
            text += c < 2 ? ',' : '\n';
        }
    }
    return text;
}

// The profile's closed form in long double: n = n0 + a1 r + ... + a4 r^4,
// n grad n = n n'(r) (p - c) / r about c = (0, 0, 1/k).
struct Exact {
    long double n, g[3], length; // length: |n grad n|
};

Exact exact_at(const Point &p)
{
    const auto &a = profile.coef;
    const long double dz = p[2] - 1.0L / a[4];
    const long double r = std::sqrt(static_cast<long double>(p[0]) * p[0] + static_cast<long double>(p[1]) * p[1] +
                                    dz * dz);
    const long double n = profile.n0 + r * (a[0] + r * (a[1] + r * (a[2] + r * a[3])));
    const long double dn = a[0] + r * (2 * a[1] + r * (3 * a[2] + r * 4 * a[3]));
    const long double s = n * dn;
    return {n, {s * p[0] / r, s * p[1] / r, s * dz / r}, std::fabs(s)};
}

// A row's results against the closed form: n within a few units in its
// last place, each component within 1e-13 of the vector's length.
void expect_profile_values(std::size_t i, const Point &p, double n, const double *g)
{
    SCOPED_TRACE("point " + std::to_string(i) + " at " + describe(p[0]) + ", " + describe(p[1]) + ", " +
                 describe(p[2]));
    if (p == Point{0, 0, 2}) {
        EXPECT_EQ(bits(1.6), bits(n));
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(std::isnan(g[c])) << describe(g[c]);
        return;
    }
    const Exact e = exact_at(p);
    EXPECT_NEAR(static_cast<double>(e.n), n, 1e-15);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(static_cast<double>(e.g[c]), g[c], 1e-13 * static_cast<double>(e.length)) << "component " << c;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Two whole blocks and part of a third, so every kind of block boundary is
// crossed: each row is its point's, in order, with the profile's values,
// in CSV and JSON alike.
TEST(EvalCommand, StreamsEveryPointAcrossBlocksWithTheProfilesValues)
{
    const std::size_t count = 2 * grin::eval_block_points + 123;
    const std::string input = csv_lines(count);

    std::istringstream csv_in("x,y,z\n" + input);
    const Outcome csv = eval(csv_in, grin::Format::csv);
    ASSERT_EQ(0, csv.code) << csv.err;
    EXPECT_EQ("", csv.err);
    ASSERT_EQ('\n', csv.out.back());
    const std::vector<std::string> lines = lines_of(csv.out);
    ASSERT_EQ(count + 1, lines.size());
    EXPECT_EQ("x,y,z,n,ngradn_x,ngradn_y,ngradn_z", lines[0]);
    std::vector<std::vector<double>> rows;
    for (std::size_t i = 0; i < count; ++i) {
        const std::vector<double> row = grin::parse_list(lines[i + 1], 7);
        const Point p = point(i);
        ASSERT_EQ(bits(p[0]), bits(row[0])) << "row " << i;
        ASSERT_EQ(bits(p[1]), bits(row[1])) << "row " << i;
        ASSERT_EQ(bits(p[2]), bits(row[2])) << "row " << i;
        expect_profile_values(i, p, row[3], &row[4]);
        rows.push_back(row);
    }
    EXPECT_EQ("0,0,2,1.6,-nan,-nan,-nan", lines[grin::eval_block_points]);
    EXPECT_EQ("0,0,2,1.6,-nan,-nan,-nan", lines[grin::eval_block_points + 1]);

    std::istringstream json_in(input);
    const Outcome json = eval(json_in, grin::Format::json);
    ASSERT_EQ(0, json.code) << json.err;
    ASSERT_EQ('\n', json.out.back());
    const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(json.out);
    std::vector<std::string> keys;
    for (const auto &item : doc.items())
        keys.push_back(item.key());
    EXPECT_EQ((std::vector<std::string>{"plugin", "evaluator", "profile", "points"}), keys);
    const auto &points = doc.at("points");
    ASSERT_EQ(count, points.size());
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE("JSON point " + std::to_string(i));
        const auto &item = points[i];
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(bits(rows[i][c]), bits(item.at("xyz")[c].get<double>()));
        EXPECT_EQ(bits(rows[i][3]), bits(item.at("n").get<double>()));
        if (point(i) == Point{0, 0, 2}) {
            EXPECT_EQ(nlohmann::ordered_json::array({nullptr, nullptr, nullptr}), item.at("ngradn"));
            EXPECT_EQ(nlohmann::ordered_json::array({"-nan", "-nan", "-nan"}), item.at("ngradn_text"));
            continue;
        }
        EXPECT_FALSE(item.contains("ngradn_text"));
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(bits(rows[i][4 + c]), bits(item.at("ngradn")[c].get<double>()));
    }
}

// A bad line ends eval with its message and status 2.  The rows out by then
// are the whole blocks before the bad line's block, none when it lies in
// the first; JSON is left open, so that it never parses as the whole.
TEST(EvalCommand, ABadLineStopsItAfterTheWholeBlocksBeforeIt)
{
    const std::size_t block = grin::eval_block_points;
    struct Case {
        std::size_t bad_line; // from 1; there are no header or comment lines
        std::size_t rows_out;
    };
    const Case cases[] = {
        {3, 0},                 // within the first block: nothing is written
        {block, 0},             // its last line
        {block + 1, block},     // the first line of the second block
        {2 * block + 1, 2 * block},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("bad line " + std::to_string(c.bad_line));
        const std::string good = csv_lines(c.bad_line + 5);
        // The bad line in place of point bad_line.
        std::size_t start = 0;
        for (std::size_t line = 1; line < c.bad_line; ++line)
            start = good.find('\n', start) + 1;
        const std::string input = good.substr(0, start) + "1,2,zz\n" + good.substr(good.find('\n', start) + 1);
        const std::string message =
            "grinprobe: error: eval: standard input:" + std::to_string(c.bad_line) + ": z: expected a number, found 'zz'" +
            (c.rows_out ? " (the output holds the rows of the first " + std::to_string(c.rows_out) + " points only)"
                        : "") +
            "\n";

        std::istringstream csv_in(input);
        const Outcome csv = eval(csv_in, grin::Format::csv);
        EXPECT_EQ(2, csv.code);
        EXPECT_EQ(message, csv.err);
        const std::vector<std::string> lines = lines_of(csv.out);
        EXPECT_EQ(c.rows_out ? c.rows_out + 1 : 0, lines.size());
        if (c.rows_out) {
            EXPECT_EQ('\n', csv.out.back());
            EXPECT_EQ(bits(point(c.rows_out - 1)[2]), bits(grin::parse_list(lines.back(), 7)[2]));
        }

        std::istringstream json_in(input);
        const Outcome json = eval(json_in, grin::Format::json);
        EXPECT_EQ(2, json.code);
        EXPECT_EQ(message, json.err);
        if (!c.rows_out) {
            EXPECT_EQ("", json.out);
            continue;
        }
        EXPECT_EQ(0u, json.out.rfind("{\"plugin\":", 0));
        EXPECT_FALSE(nlohmann::json::accept(json.out));
        // The document once closed holds the rows written.
        const nlohmann::json closed = nlohmann::json::parse(json.out + "]}");
        EXPECT_EQ(c.rows_out, closed.at("points").size());
    }
}

// ---- Memory --------------------------------------------------------------------------------

// Standard input of `count` points, made as it is read.
class GeneratedPoints : public std::streambuf {
public:
    explicit GeneratedPoints(std::size_t count) : count_(count) {}

private:
    int_type underflow() override
    {
        if (next_ == count_)
            return traits_type::eof();
        const Point p = point(next_++);
        char *at = line_;
        for (int c = 0; c < 3; ++c) {
            at = std::to_chars(at, line_ + sizeof line_, p[c]).ptr;
            *at++ = c < 2 ? ',' : '\n';
        }
        setg(line_, line_, at);
        return traits_type::to_int_type(line_[0]);
    }

    std::size_t count_, next_ = 0;
    char line_[96];
};

// Standard output that counts its lines and keeps none.
class CountedLines : public std::streambuf {
public:
    std::size_t lines = 0;

private:
    int_type overflow(int_type c) override
    {
        if (c == '\n')
            ++lines;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char *s, std::streamsize n) override
    {
        lines += static_cast<std::size_t>(std::count(s, s + n, '\n'));
        return n;
    }
};

// The most memory this process has held resident, in bytes.
double peak_resident()
{
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)
               ? static_cast<double>(counters.PeakWorkingSetSize)
               : 0;
#else
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024;
#endif
}

// Half a million points, which a table of every row would hold in some
// 250 MB, take no more than a few blocks' worth of memory.
TEST(EvalCommand, StreamsAnyNumberOfPointsInTheMemoryOfABlock)
{
    const std::size_t count = 500000;
    GeneratedPoints points(count);
    CountedLines counted;
    std::istream in(&points);
    std::ostream out(&counted);
    std::ostringstream err;
    const grin::EvalSettings settings;
    const double before = peak_resident();
    const grin::ExitCode code = grin::run_eval(testing_support::module_under_test(), profile, settings,
                                               grin::Format::csv, in, false, out, err);
    const double grown = peak_resident() - before;
    ASSERT_EQ(grin::ExitCode::ok, code) << err.str();
    EXPECT_EQ(count + 1, counted.lines); // the header and a row per point
    EXPECT_LT(grown, 16e6) << "peak resident memory grew by " << grown / 1e6 << " MB";
}

} // namespace
