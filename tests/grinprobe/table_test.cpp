// The table printer: columns two spaces apart, left- or right-aligned, the
// last left-aligned column unpadded; and CSV fields quoted only when they
// must be.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "table.h"

namespace {

using grin::Align;
using grin::TableRow;

std::string aligned(const std::vector<TableRow> &rows, const std::vector<Align> &align = {})
{
    std::ostringstream out;
    grin::print_aligned(rows, out, align);
    return out.str();
}

TEST(PrintAligned, PadsEachColumnToItsWidestCell)
{
    struct Case {
        const char *what;
        std::vector<TableRow> rows;
        std::vector<Align> align;
        const char *want;
    };
    const Align L = Align::left, R = Align::right;
    const Case cases[] = {
        {"left by default, the last column unpadded", {{"a", "bb", "c"}, {"ddd", "e", "ffff"}}, {},
         "a    bb  c\n"
         "ddd  e   ffff\n"},
        {"numbers right-aligned, the reason left", {{"ray", "steps", "reason"}, {"1", "12345", "ok"}, {"10", "7", "-"}},
         {R, R, L},
         "ray  steps  reason\n"
         "  1  12345  ok\n"
         " 10      7  -\n"},
        {"a right-aligned last column is padded on its left", {{"x", "1"}, {"y", "100"}}, {L, R},
         "x    1\n"
         "y  100\n"},
        {"a short row ends at its own last cell", {{"name", "value"}, {"n"}}, {},
         "name  value\n"
         "n\n"},
        {"alignments beyond the columns change nothing", {{"a", "b"}}, {L, L, R}, "a  b\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.want, aligned(c.rows, c.align));
    }
}

// A table written a block at a time: each block lines up with the blocks
// before it, a column widens from the block whose cell is wider than any
// before, and never narrows again.
TEST(PrintAligned, BlocksKeepTheWidthsOfTheBlocksBefore)
{
    const Align L = Align::left, R = Align::right;
    const std::vector<Align> align = {L, R, L};
    const std::vector<std::vector<TableRow>> blocks = {
        {{"x", "n", "why"}, {"1", "22", "a"}},
        {{"333", "4", "b"}},         // x widens to 3
        {{"5", "6", "c"}, {"7", "8888", "d"}}, // x stays 3 wide, n widens to 4
    };
    const char *const want[] = {
        "x   n  why\n"
        "1  22  a\n",
        "333   4  b\n",
        "5       6  c\n"
        "7    8888  d\n",
    };
    std::vector<std::size_t> width;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        SCOPED_TRACE(b);
        std::ostringstream out;
        grin::print_aligned(blocks[b], out, width, align);
        EXPECT_EQ(want[b], out.str());
    }
}

TEST(CsvField, QuotesOnlyWhatNeedsIt)
{
    EXPECT_EQ("1.5", grin::csv_field("1.5"));
    EXPECT_EQ("", grin::csv_field(""));
    EXPECT_EQ("\"a,b\"", grin::csv_field("a,b"));
    EXPECT_EQ("\"say \"\"hi\"\"\"", grin::csv_field("say \"hi\""));
    EXPECT_EQ("\"two\nlines\"", grin::csv_field("two\nlines"));
}

} // namespace
