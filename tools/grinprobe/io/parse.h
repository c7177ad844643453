// parse.h -- reading numbers, coefficient lists and points from text.
//
// Every parser either gives a value or throws ParseError with a message
// that says what was expected and what was found ("expected a number,
// found '1.5x'").  None of them accepts trailing text, an empty field or a
// wrong count; callers decide whether NaN or infinity is allowed.
#ifndef GRINPROBE_PARSE_H
#define GRINPROBE_PARSE_H

#include <array>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "csv_line_reader.h"

namespace grin {

class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One real, the whole text ("1.5", "-2e-3", "0x1.8p+0", "nan", "inf"),
// blanks at either end aside.  Allocates nothing unless it throws.
double parse_number(std::string_view text);

// Exactly `count` comma-separated reals ("0.01,0,0,0,0.1").
std::vector<double> parse_list(const std::string &text, std::size_t count);

// Rows of numbers from CSV lines, one row at a time, in the memory of one
// line: the lines read by CsvLineReader (a byte-order mark, '\r', blanks
// and comments skipped), a first line taken as a header only when each of
// its fields is a name.  `columns` names the numbers for messages ({"x",
// "y", "z", "n", ...}); `source` names the input ("points.csv", "standard
// input"), with the line number.
class CsvNumberRows {
public:
    CsvNumberRows(std::istream &in, std::string source, std::vector<std::string> columns);

    // The next row's numbers into row[0 .. columns); false at the end of the
    // input.  Throws ParseError naming the line (and the column) for a wrong
    // field count or a field that is not a number.
    bool next(double *row);

private:
    CsvLineReader lines_;
    std::vector<std::string> columns_;
    std::string names_; // "x,y,z", for messages
    bool first_ = true;
};

// Every row of numbers at once, read as CsvNumberRows reads them.
std::vector<std::vector<double>> parse_csv_rows(std::istream &in, const std::string &source,
                                                const std::vector<std::string> &columns);

// The same for points, CSV lines "x,y,z".
std::vector<std::array<double, 3>> parse_points_csv(std::istream &in, const std::string &source);

// A whole number in [min, max], digits only ("12", "+12").
std::uint64_t parse_count(const std::string &text, std::uint64_t min, std::uint64_t max);

} // namespace grin

#endif
