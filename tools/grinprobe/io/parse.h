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

// Points as CSV lines "x,y,z": blank lines and lines starting with '#'
// are skipped, and a first line that is not numbers is taken as a header.
// `source` names the input in messages ("points.csv", "standard input"),
// with the line number.
std::vector<std::array<double, 3>> parse_points_csv(std::istream &in, const std::string &source);

// The same for rows of any number of columns, named for messages
// ({"x", "y", "z", "n", ...}), read by CsvLineReader (a byte-order mark,
// '\r', blanks and comments skipped); a first line counts as a header only
// when each of its fields is a name.
std::vector<std::vector<double>> parse_csv_rows(std::istream &in, const std::string &source,
                                                const std::vector<std::string> &columns);

// A whole number in [min, max], digits only ("12", "+12").
std::uint64_t parse_count(const std::string &text, std::uint64_t min, std::uint64_t max);

} // namespace grin

#endif
