// The fit's data reader: named columns in any order, comments, blanks and
// a byte order mark skipped, and bad files refused naming the line and the
// column.
#include <array>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "fit_data.h"
#include "parse.h"

namespace {

// One row object serves both readers in turn, so what the first leaves in it is still there when
// the second starts. Each reader is asked for its layout before any row is read.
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
    // A row of weight 0 is still handed over, not dropped.
    EXPECT_EQ(0, row.weight);
    EXPECT_EQ(6, row.line);
    EXPECT_FALSE(reader.next(row));

    // The mark's three bytes come right before z, so if they were kept the first column's name
    // would not match.
    std::istringstream points("\xEF\xBB\xBFz,n,x,y\n3,1.6,1,2\n"); // as a spreadsheet writes it
    grin::DataReader point_reader(points, "p.csv");
    EXPECT_EQ(grin::DataLayout::points, point_reader.layout());
    ASSERT_TRUE(point_reader.next(row));
    EXPECT_EQ((std::array<double, 3>{1, 2, 3}), row.xyz);
    // The row still held weight 0 from the first reader, so 1 has to be set by this one.
    EXPECT_EQ(1, row.weight); // no weight column
}

TEST(FitData, RefusesBadFilesNamingTheLineAndTheColumn)
{
    struct Row {
        const char *name;
        const char *text;    // the file
        // Anchored at the start only, so a pattern may stop before the message's end. Four
        // backslashes here match one in the message.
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
        // Construction and reading are both inside the try, so an error from either is matched.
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
