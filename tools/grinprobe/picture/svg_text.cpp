// svg_text.cpp -- the SVG writers' text and number helpers.
#include "svg_text.h"

#include "format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace grin::svg {

namespace {

// Changes only a leading minus, so the exponent's sign in "-1e-05" stays a hyphen. An empty string
// comes back as it is, s[0] then being the null character.
std::string with_typographic_minus(std::string s)
{
    return s[0] == '-' ? "\u2212" + s.substr(1) : s;
}

} // namespace

std::string with_minus_signs(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both ends of the text count as spaces, so a minus in first place can start a number and
        // one in last place can't.
        const char before = i ? text[i - 1] : ' ', after = i + 1 < text.size() ? text[i + 1] : ' ';
        const bool number_follows = (after >= '0' && after <= '9') || after == '.';
        // "x = -5" and "(-.5)" get the minus sign, while "3-5" and "1e-5" keep their hyphen.
        const bool starts_number = std::string(" (,=[").find(before) != std::string::npos;
        out += text[i] == '-' && number_follows && starts_number ? "\u2212" : std::string(1, text[i]);
    }
    return out;
}

// Takes raw text only: a second pass would turn "&amp;" into "&amp;amp;". Apostrophes stay, so
// attributes holding the result need double quotes.
std::string escape(const std::string &s)
{
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string px(double v)
{
    // The two decimals put a point in every finite number, which stops the stripping of zeros: 100
    // goes "100.00", "100.", "100", and -0.004 ends as "-0", hence the last test.
    std::string s = format_with("%.2f", v);
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

std::string tick_label(double v, int decimals)
{
    const std::string s = format_with(("%." + std::to_string(decimals) + "f").c_str(), v);
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos)
        return s.substr(1); // "-0.0" is 0
    return with_typographic_minus(s);
}

std::string value_label(double v, int digits)
{
    return with_typographic_minus(format_with(("%." + std::to_string(digits) + "g").c_str(), v));
}

std::string power_of_ten(int exponent)
{
    static const char *const digits[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                         "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
    std::string text = exponent < 0 ? "\u207b" : "";
    for (const char c : std::to_string(std::abs(exponent)))
        text += digits[c - '0'];
    return "10" + text;
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    // Empty text gives no lines, but a newline at the end gives an empty last one: "a\n" has size
    // 2 and at reaches 2, so the loop runs once more.
    while (at <= text.size() && !text.empty()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::size_t glyphs(const std::string &s)
{
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

double text_width(const std::string &text, double size, double em)
{
    return em * size * static_cast<double>(glyphs(text));
}

double font_size(const std::string &text, double size, double em, double room)
{
    const double wide = text_width(text, size, em);
    // 40 glyphs at size 14 and em 0.6 are 336 pixels wide; a room of 300 gives 12.5, floored to
    // 12. At the least size, 10, the text may still be wider than the room.
    return wide > room ? std::max(10.0, std::floor(size * room / wide)) : size;
}

std::string hex_colour(const std::array<unsigned char, 3> &c)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c[0], c[1], c[2]);
    return text;
}

std::string base64(const std::string &in)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Through unsigned char, so that bytes from 0x80 up don't sign-extend over their neighbours'
    // bits.
    auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(in[i])); };
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        for (int k = 18; k >= 0; k -= 6)
            out += digits[(v >> k) & 63];
    }
    // One byte left gives two digits and "==", two give three and "=": "M" becomes "TQ==", "Ma"
    // becomes "TWE=".
    if (i < in.size()) {
        std::uint32_t v = byte(i) << 16;
        if (i + 1 < in.size())
            v |= byte(i + 1) << 8;
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < in.size() ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

} // namespace grin::svg
