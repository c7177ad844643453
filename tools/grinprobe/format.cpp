// format.cpp -- round-trip number printing.
#include "format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace grin {

std::string format_double(double v)
{
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    // std::to_chars without a precision gives the shortest round-trip form.
    char text[32];
    // The shortest form of a double needs at most 24 characters, so 32 suffice; no terminator is
    // written, hence the string ends at r.ptr.
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

// printf_format must consume exactly one double; a result over 63 characters is cut.
std::string format_with(const char *printf_format, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, printf_format, v);
    return text;
}

// JSON has no NaN or infinity.
std::string json_number(double v) { return std::isfinite(v) ? format_double(v) : "null"; }

std::string json_string(const std::string &s)
{
    std::string out = "\"";
    for (const char ch : s) {
        // Where char is signed, UTF-8 bytes would be negative and pass for control characters
        // below.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

} // namespace grin
