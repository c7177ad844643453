// The workbench's readers of numbers, lists, counts and point files: exact
// doubles for good text, a message naming what was wrong for bad text.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parse.h"

namespace {

std::uint64_t bits(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

std::string describe(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a (%.17g)", v, v);
    return text;
}

// The message of the ParseError that f throws, or "" when it throws none.
template <typename F>
std::string error_of(F f)
{
    try {
        f();
    } catch (const grin::ParseError &e) {
        return e.what();
    }
    return "";
}

struct GoodNumber {
    const char *text; // the whole argument
    double value;     // what it must read as, to the bit
};

constexpr double inf = std::numeric_limits<double>::infinity();

constexpr GoodNumber good_numbers[] = {
    // plain decimals, correctly rounded
    {"1.5", 0x1.8p+0},
    {"0.1", 0x1.999999999999ap-4},
    {"-2e-3", -0x1.0624dd2f1a9fcp-9},
    {"+0.1", 0x1.999999999999ap-4},
    {".5", 0x1p-1},
    {"5.", 0x1.4p+2},
    {"1E3", 1000},
    // 2^53 + 1 lies halfway between two doubles: ties go to the even one
    {"9007199254740993", 0x1p+53},
    // the ends of the range
    {"1.7976931348623157e308", 0x1.fffffffffffffp+1023},
    {"4.9406564584124654e-324", 0x0.0000000000001p-1022},
    // signed zeros keep their sign
    {"0", 0.0},
    {"-0", -0.0},
    // hexadecimal floats, as printed by %a
    {"0x1.8p+0", 0x1.8p+0},
    {"-0x1.30be0ded288cfp-7", -0x1.30be0ded288cfp-7},
    {"0X1P-2", 0x1p-2},
    // blanks around the number
    {"  7\t", 7},
    // infinities (NaN is checked apart: it equals nothing)
    {"inf", inf},
    {"-inf", -inf},
    {"Infinity", inf},
};

TEST(ParseNumber, ReadsExactDoubles)
{
    for (const GoodNumber &row : good_numbers) {
        SCOPED_TRACE(row.text);
        double v = 0;
        ASSERT_NO_THROW(v = grin::parse_number(row.text));
        EXPECT_EQ(bits(row.value), bits(v)) << "want " << describe(row.value) << ", got " << describe(v);
    }
    EXPECT_TRUE(std::isnan(grin::parse_number("nan")));
    EXPECT_TRUE(std::signbit(grin::parse_number("-nan")));
}

struct BadText {
    const char *text;    // the whole argument
    const char *message; // a fragment the message must hold
};

constexpr BadText bad_numbers[] = {
    // nothing there
    {"", "expected a number, found nothing"},
    {"  ", "expected a number, found '  '"},
    // trailing garbage, of every kind
    {"1.5x", "expected a number, found '1.5x'"},
    {"1e", "found '1e'"},
    {"1.5.2", "found '1.5.2'"},
    {"1 2", "found '1 2'"},
    {"1,5", "found '1,5'"},
    {"nan1", "found 'nan1'"},
    {"0x1p", "found '0x1p'"},
    // not a number at all
    {"x", "found 'x'"},
    {"0x", "found '0x'"},
    {"--1", "found '--1'"},
    {"+-1", "found '+-1'"},
    {"-+1", "found '-+1'"},
    {"0x-1p0", "found '0x-1p0'"},
    {"-", "found '-'"},
    // out of range is refused, not rounded to infinity or zero
    {"1e400", "number out of the range of a double: '1e400'"},
    {"-1e400", "out of the range"},
    {"1e-400", "out of the range"},
    // unprintable bytes are shown escaped, long text cut short
    {"1\x01", "found '1\\x01'"},
    {"12345678901234567890123456789012345678901234567890x", "found '1234567890123456789012345678901234567890...'"},
};

TEST(ParseNumber, RefusesWhatIsNotOneWholeNumber)
{
    for (const BadText &row : bad_numbers) {
        SCOPED_TRACE(row.text);
        const std::string message = error_of([&] { grin::parse_number(row.text); });
        EXPECT_NE(std::string::npos, message.find(row.message)) << "message: " << message;
    }
}

TEST(ParseList, ReadsExactlyTheCountAskedFor)
{
    const std::vector<double> coef = grin::parse_list("0.01,0,-0,0x1p-3, 1e1 ", 5);
    const double want[5] = {0x1.47ae147ae147bp-7, 0, -0.0, 0.125, 10};
    ASSERT_EQ(5u, coef.size());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(bits(want[i]), bits(coef[i])) << i;

    struct Bad {
        const char *text;    // the list
        std::size_t count;   // how many it must hold
        const char *message; // a fragment of the message
    };
    const Bad bad[] = {
        {"1,2", 3, "expected 3 comma-separated numbers, found 2 in '1,2'"},
        {"1,2,3,4", 3, "found 4"},
        {"", 3, "expected 3 comma-separated numbers, found 0"},
        {"1,2,3,", 3, "found 4"},
        {"1;2;3", 3, "found 1"},
        {"1,,3", 3, "item 2 of 3: expected a number, found nothing"},
        {"1,2,x", 3, "item 3 of 3: expected a number, found 'x'"},
        {"1.5x,2,3", 3, "item 1 of 3: expected a number, found '1.5x'"},
        {"", 1, "item 1 of 1: expected a number, found nothing"},
    };
    for (const Bad &row : bad) {
        SCOPED_TRACE(row.text);
        const std::string message = error_of([&] { grin::parse_list(row.text, row.count); });
        EXPECT_NE(std::string::npos, message.find(row.message)) << "message: " << message;
    }
}

TEST(ParsePointsCsv, SkipsHeaderCommentsAndBlankLines)
{
    struct Good {
        const char *what;                         // names the row
        const char *text;                         // the file
        std::vector<std::array<double, 3>> want;  // its points
    };
    const Good good[] = {
        {"header and one point", "x,y,z\n1,2,3\n", {{1, 2, 3}}},
        {"comments, blanks, CR LF, no last line end",
         "# points\n\n   # indented\r\n1,2,3\r\n\t\n4,5,6", {{1, 2, 3}, {4, 5, 6}}},
        {"blanks around fields", " 1 ,\t2, 3 \n", {{1, 2, 3}}},
        {"a byte-order mark before the header", "\xEF\xBB\xBFx,y,z\n1,2,3\n", {{1, 2, 3}}},
        {"a header of any names", "px,py\n-1,0x1p-1,1e2\n", {{-1, 0.5, 100}}},
        {"empty file", "", {}},
        {"only a header", "x,y,z\n", {}},
    };
    for (const Good &row : good) {
        SCOPED_TRACE(row.what);
        std::istringstream in(row.text);
        std::vector<std::array<double, 3>> points;
        ASSERT_NO_THROW(points = grin::parse_points_csv(in, "points.csv"));
        ASSERT_EQ(row.want.size(), points.size());
        for (std::size_t k = 0; k < points.size(); ++k)
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(bits(row.want[k][i]), bits(points[k][i])) << "point " << k << " coordinate " << i;
    }
    // Non-finite values are read; the caller decides about them.
    std::istringstream special("nan,inf,-inf\n");
    const auto p = grin::parse_points_csv(special, "s");
    ASSERT_EQ(1u, p.size());
    EXPECT_TRUE(std::isnan(p[0][0]));
    EXPECT_EQ(inf, p[0][1]);
    EXPECT_EQ(-inf, p[0][2]);
}

TEST(ParsePointsCsv, NamesTheSourceAndLineOfABadLine)
{
    const BadText bad[] = {
        {"1,2\n", "points.csv:1: expected 3 comma-separated numbers x,y,z, found 2 fields in '1,2'"},
        {"x,y,z\n1,2,3\n4,5,6,7\n", "points.csv:3: expected 3 comma-separated numbers x,y,z, found 4"},
        // only the first line may be a header
        {"1,2,3\nx,y,z\n", "points.csv:2: x: expected a number, found 'x'"},
        // a line holding some numbers is data, not a header
        {"1.5x,2,3\n", "points.csv:1: x: expected a number, found '1.5x'"},
        {"# c\n\n1,,3\n", "points.csv:3: y: expected a number, found nothing"},
        {"1,2,3 # comment\n", "points.csv:1: z: expected a number, found '3 # comment'"},
        {"1,2,1e999\n", "points.csv:1: z: number out of the range of a double"},
        // the blanks around a field are no part of it, as in the fit's data
        {"1, 2x ,3\n", "points.csv:1: y: expected a number, found '2x'"},
        // a byte-order mark belongs before the first line only
        {"x,y,z\n\xEF\xBB\xBF" "1,2,3\n", "points.csv:2: x: expected a number, found '\\xEF\\xBB\\xBF1'"},
    };
    for (const BadText &row : bad) {
        SCOPED_TRACE(row.text);
        std::istringstream in(row.text);
        const std::string message = error_of([&] { grin::parse_points_csv(in, "points.csv"); });
        EXPECT_NE(std::string::npos, message.find(row.message)) << "message: " << message;
    }
}

// Rows one at a time: every row before a bad line is given before the bad
// line is read, so a reader of a long file can act on them (eval writes
// them) and learn of the bad line only when it comes to it.
TEST(CsvNumberRows, GivesTheRowsBeforeABadLineThenNamesIt)
{
    std::istringstream in("x,y,z\n1,2,3\n# a comment\n4,5,6\n7,8\n9,10,11\n");
    grin::CsvNumberRows rows(in, "points.csv", {"x", "y", "z"});
    double row[3];
    ASSERT_TRUE(rows.next(row));
    EXPECT_EQ(1, row[0]);
    EXPECT_EQ(3, row[2]);
    ASSERT_TRUE(rows.next(row));
    EXPECT_EQ(4, row[0]);
    EXPECT_EQ(6, row[2]);
    const std::string message = error_of([&] { rows.next(row); });
    EXPECT_EQ("points.csv:5: expected 3 comma-separated numbers x,y,z, found 2 fields in '7,8'", message);
}

TEST(ParseCount, ReadsWholeNumbersInRange)
{
    EXPECT_EQ(12u, grin::parse_count("12", 1, 100));
    EXPECT_EQ(7u, grin::parse_count("+7", 1, 100));
    EXPECT_EQ(UINT64_MAX, grin::parse_count("18446744073709551615", 0, UINT64_MAX));
    const char *const bad[] = {"0", "101", "", "+", "-1", "2.5", "1e2", " 5", "5 ", "0x10",
                               "18446744073709551616", "99999999999999999999999"};
    for (const char *text : bad) {
        SCOPED_TRACE(text);
        const std::string message = error_of([&] { grin::parse_count(text, 1, 100); });
        EXPECT_EQ("expected a whole number from 1 to 100, found '" + std::string(text) + "'", message);
    }
}

} // namespace
