// parse.cpp -- numbers, lists and point files, read strictly.
//
// std::from_chars does the conversion: correctly rounded, independent of
// the locale, and the same on every target.  It knows neither a leading
// '+' nor the "0x" prefix of a hexadecimal float, so the sign and the
// prefix are taken off here and the rest is handed over whole.
#include "parse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "escape.h"

namespace grin {

namespace {

// Turns text into numbers, or throws a ParseError that quotes what it found. parse_number does the
// real conversion: it trims blanks, takes off sign and hex prefix, and insists that the rest is
// used up. parse_list and parse_points_csv split at commas, hand each field to it, and rethrow its
// error with the item, or the source, line and coordinate, in front. parse_count works separately,
// digit by digit and without trimming. Nothing is kept between calls.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trim(const std::string &s)
{
    std::size_t begin = 0, end = s.size();
    while (begin < end && is_blank(s[begin]))
        ++begin;
    while (end > begin && is_blank(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

// Empty fields are kept, so there is one field more than separators: "1,,2" gives three and an
// empty text gives one.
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

// A number out of range also throws, so "1e999" counts as no number here, while "nan" and "inf"
// are accepted by from_chars and do count.
bool is_number(const std::string &text)
{
    try {
        parse_number(text);
        return true;
    } catch (const ParseError &) {
        return false;
    }
}

} // namespace

double parse_number(const std::string &text)
{
    const std::string t = trim(text);
    if (t.empty())
        throw ParseError("expected a number, found " + (text.empty() ? std::string("nothing") : quoted(text, 40)));

    const char *p = t.data();
    const char *const end = p + t.size();
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    std::chars_format form = std::chars_format::general;
    // "0x1.8p1" goes on as "1.8p1" in hex and gives 3. A bare "0x" is too short for this branch;
    // it is read as 0 with the x left over, and so refused below.
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        form = std::chars_format::hex;
        p += 2;
    }
    // from_chars would take a second sign ("--1", "0x-1p0") as its own.
    if (p == end || *p == '-' || *p == '+')
        throw ParseError("expected a number, found " + quoted(text, 40));

    double v = 0;
    const std::from_chars_result r = std::from_chars(p, end, v, form);
    if (r.ec == std::errc::result_out_of_range)
        throw ParseError("number out of the range of a double: " + quoted(text, 40));
    // from_chars stops quietly at the first character it cannot use, so "1.5mm" is caught only by
    // comparing r.ptr with the end.
    if (r.ec != std::errc() || r.ptr != end)
        throw ParseError("expected a number, found " + quoted(text, 40));
    // Negating afterwards also keeps the sign of "-0".
    return negative ? -v : v;
}

std::vector<double> parse_list(const std::string &text, std::size_t count)
{
    const std::vector<std::string> fields = split(text, ',');
    if (fields.size() != count) {
        // One empty field is an empty text, not one item.
        const std::size_t found = trim(text).empty() ? 0 : fields.size();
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

std::vector<std::array<double, 3>> parse_points_csv(std::istream &in, const std::string &source)
{
    std::vector<std::array<double, 3>> points;
    bool first_content_line = true;
    std::string line;
    // Blank and comment lines are counted too, so the number in a message is the line's place in
    // the file.
    for (long number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string content = trim(line);
        if (content.empty() || content[0] == '#')
            continue;
        const std::vector<std::string> fields = split(content, ',');
        if (first_content_line) {
            // Cleared by the first line with content, so a header may follow comments but a second
            // one is an error.
            first_content_line = false;
            // A header names the columns: not one of its fields is a
            // number.  A line with some numbers is data, and an error if
            // any field is not one.
            bool any_number = false;
            for (const std::string &field : fields)
                any_number = any_number || is_number(field);
            if (!any_number)
                continue;
        }
        const std::string where = source + ":" + std::to_string(number) + ": ";
        if (fields.size() != 3)
            throw ParseError(where + "expected 3 comma-separated numbers x,y,z, found " +
                             std::to_string(fields.size()) + " fields in " + quoted(content, 40));
        std::array<double, 3> p{};
        for (std::size_t i = 0; i < 3; ++i) {
            try {
                p[i] = parse_number(fields[i]);
            } catch (const ParseError &e) {
                throw ParseError(where + "xyz"[i] + ": " + e.what());
            }
        }
        points.push_back(p);
    }
    // getline ends the loop on a read error just as at the end of the input; without this a partly
    // read file would pass as complete.
    if (in.bad())
        throw ParseError(source + ": read error");
    return points;
}

std::uint64_t parse_count(const std::string &text, std::uint64_t min, std::uint64_t max)
{
    const std::string range = "expected a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    // A lone "+" is not skipped, so the digit test refuses it; only an empty text meets the next
    // check.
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
        // Tests before multiplying, since unsigned arithmetic would wrap silently. With v =
        // 1844674407370955161 a digit 5 just fits, giving 2^64 - 1, and a digit 6 sets the flag.
        // The flag stays set, so v no longer matters after that.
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
