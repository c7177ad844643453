// parse.cpp -- numbers, lists and point files, read strictly.
//
// std::from_chars does the conversion: correctly rounded, independent of
// the locale, and the same on every target.  It knows neither a leading
// '+' nor the "0x" prefix of a hexadecimal float, so the sign and the
// prefix are taken off here and the rest is handed over whole.
#include "parse.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

#include "escape.h"

namespace grin {

namespace {

// User text between quotes in a message, cut after 40 bytes.
std::string quoted_text(std::string_view text) { return quoted(std::string(text), 40); }

// The fields of a list as given, blanks and all, for messages.
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

bool is_number(std::string_view text)
{
    try {
        parse_number(text);
        return true;
    } catch (const ParseError &) {
        return false;
    }
}

// A header names the columns: every field is a name (it starts with a
// letter or an underscore), and none is a number ("nan", "inf" are).  So
// "1;2;3" or "1 2 3" is data, with the wrong separator, not a header.
bool is_header(const std::vector<std::string_view> &fields)
{
    for (const std::string_view f : fields) {
        const unsigned char c = f.empty() ? 0 : static_cast<unsigned char>(f[0]);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!(letter || c == '_' || c == '"') || is_number(f))
            return false;
    }
    return true;
}

// What a line of one field may have used instead of commas.
std::string separator_hint(std::string_view content)
{
    if (content.find(',') != std::string_view::npos)
        return "";
    if (content.find(';') != std::string_view::npos)
        return " (the fields are separated by ';': use commas)";
    if (content.find_first_of(" \t") != std::string_view::npos)
        return " (the fields are separated by spaces: use commas)";
    return "";
}

// "nan(0xF)" as format_double writes it: F the NaN's fraction bits.
double nan_with_fraction(std::string_view rest, bool negative, std::string_view text)
{
    std::uint64_t fraction = 0;
    const char *p = rest.data(), *end = p + rest.size();
    const bool hex = end - p > 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    const std::from_chars_result r = hex ? std::from_chars(p + 2, end, fraction, 16) : std::from_chars_result{p, std::errc::invalid_argument};
    if (r.ec != std::errc() || r.ptr + 1 != end || *r.ptr != ')' || fraction == 0 || fraction >> 52)
        throw ParseError("expected a number, found " + quoted_text(text) + " (a NaN's bits are nan(0x1) to nan(0xfffffffffffff))");
    const std::uint64_t bits = (negative ? std::uint64_t{1} << 63 : 0) | std::uint64_t{0x7ff} << 52 | fraction;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

} // namespace

double parse_number(std::string_view text)
{
    const std::string_view t = trim_blanks(text);
    if (t.empty())
        throw ParseError("expected a number, found " + (text.empty() ? std::string("nothing") : quoted_text(text)));

    const char *p = t.data();
    const char *const end = p + t.size();
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    // One test of both characters, not a branch on the first: a '0' leads
    // half the numbers of many files, and a guess on it is a coin toss.
    const bool hex = end - p > 2 && ((p[0] == '0') & ((p[1] | 0x20) == 'x'));
    const std::chars_format form = hex ? std::chars_format::hex : std::chars_format::general;
    p += hex ? 2 : 0;
    // from_chars would take a second sign ("--1", "0x-1p0") as its own.
    if (p == end || *p == '-' || *p == '+')
        throw ParseError("expected a number, found " + quoted_text(text));
    if (form == std::chars_format::general && end - p > 4 && (p[0] | 0x20) == 'n' && (p[1] | 0x20) == 'a' &&
        (p[2] | 0x20) == 'n' && p[3] == '(')
        return nan_with_fraction(std::string_view(p + 4, static_cast<std::size_t>(end - p - 4)), negative, text);

    double v = 0;
    const std::from_chars_result r = std::from_chars(p, end, v, form);
    if (r.ec == std::errc::result_out_of_range)
        throw ParseError("number out of the range of a double: " + quoted_text(text));
    if (r.ec != std::errc() || r.ptr != end)
        throw ParseError("expected a number, found " + quoted_text(text));
    return negative ? -v : v;
}

std::vector<double> parse_list(const std::string &text, std::size_t count)
{
    const std::vector<std::string> fields = split(text, ',');
    if (fields.size() != count) {
        // One empty field is an empty text, not one item.
        const std::size_t found = trim_blanks(text).empty() ? 0 : fields.size();
        throw ParseError("expected " + std::to_string(count) + " comma-separated numbers, found " +
                         std::to_string(found) + " in " + quoted(text, 40));
    }
    std::vector<double> values;
    values.reserve(count);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        try {
            values.push_back(parse_number(fields[i]));
        } catch (const ParseError &e) {
            throw ParseError("item " + std::to_string(i + 1) + " of " + std::to_string(count) + ": " +
                             e.what());
        }
    }
    return values;
}

CsvNumberRows::CsvNumberRows(std::istream &in, std::string source, std::vector<std::string> columns)
    : lines_(in, std::move(source)), columns_(std::move(columns))
{
    for (const std::string &c : columns_)
        names_ += (names_.empty() ? "" : ",") + c;
}

bool CsvNumberRows::next(double *row)
{
    if (!lines_.next())
        return false;
    if (first_) {
        first_ = false;
        if (is_header(lines_.fields()) && !lines_.next())
            return false;
    }
    const std::vector<std::string_view> &fields = lines_.fields();
    const auto where = [this] { return lines_.source() + ":" + std::to_string(lines_.number()) + ": "; };
    if (fields.size() != columns_.size())
        throw ParseError(where() + "expected " + std::to_string(columns_.size()) + " comma-separated numbers " +
                         names_ + ", found " + std::to_string(fields.size()) +
                         (fields.size() == 1 ? " field" : " fields") + " in " + quoted_text(lines_.text()) +
                         separator_hint(lines_.text()));
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        try {
            row[i] = parse_number(fields[i]);
        } catch (const ParseError &e) {
            throw ParseError(where() + columns_[i] + ": " + e.what());
        }
    }
    return true;
}

std::vector<std::vector<double>> parse_csv_rows(std::istream &in, const std::string &source,
                                                const std::vector<std::string> &columns)
{
    std::vector<std::vector<double>> rows;
    CsvNumberRows reader(in, source, columns);
    for (std::vector<double> row(columns.size()); reader.next(row.data());)
        rows.push_back(row);
    return rows;
}

std::vector<std::array<double, 3>> parse_points_csv(std::istream &in, const std::string &source)
{
    std::vector<std::array<double, 3>> points;
    CsvNumberRows reader(in, source, {"x", "y", "z"});
    for (std::array<double, 3> p; reader.next(p.data());)
        points.push_back(p);
    return points;
}

std::uint64_t parse_count(const std::string &text, std::uint64_t min, std::uint64_t max)
{
    const std::string range = "expected a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    std::size_t i = text.size() > 1 && text[0] == '+' ? 1 : 0;
    if (i == text.size())
        throw ParseError(range + ", found " + quoted(text));
    std::uint64_t v = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            throw ParseError(range + ", found " + quoted(text));
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (v > (UINT64_MAX - digit) / 10)
            overflow = true;
        else
            v = v * 10 + digit;
    }
    if (overflow || v < min || v > max)
        throw ParseError(range + ", found " + quoted(text));
    return v;
}

} // namespace grin
