// format.cpp -- round-trip number printing, and lists of numbers, the same
// in every locale.
//
// std::to_chars never consults the locale (printf does: a plug-in that
// calls setlocale() would give "0,5"), and with a precision it gives what
// printf would give in the "C" locale.
#include "format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace grin {

namespace {

// "nan", "-nan", or with the fraction field's bits when they are not the
// default quiet NaN's: "nan(0x1)" (a signalling NaN), "-nan(0x8000000000001)".
std::string nan_text(double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    std::string text = bits >> 63 ? "-nan" : "nan";
    if (fraction != std::uint64_t{1} << 51) {
        char hex[20];
        const std::to_chars_result r = std::to_chars(hex, hex + sizeof hex, fraction, 16);
        text += "(0x" + std::string(hex, r.ptr) + ")";
    }
    return text;
}

} // namespace

std::string format_double(double v)
{
    if (std::isnan(v))
        return nan_text(v);
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    // std::to_chars without a precision gives the shortest round-trip form.
    char text[32];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

void append_double(std::string &out, double v)
{
    if (!std::isfinite(v)) {
        out += format_double(v);
        return;
    }
    char text[32];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    out.append(text, r.ptr);
}

std::string format_with(const char *printf_format, double v)
{
    // "%" [ "." precision ] one of "gfea": nothing else is used here.
    const char *p = printf_format;
    if (*p++ != '%')
        throw std::invalid_argument(std::string("format_with: not a conversion: ") + printf_format);
    int precision = -1;
    if (*p == '.') {
        precision = 0;
        while (*++p >= '0' && *p <= '9')
            precision = precision * 10 + (*p - '0');
    }
    std::chars_format form;
    switch (*p) {
    case 'g': form = std::chars_format::general; break;
    case 'f': form = std::chars_format::fixed; break;
    case 'e': form = std::chars_format::scientific; break;
    case 'a': form = std::chars_format::hex; break;
    default: throw std::invalid_argument(std::string("format_with: not a conversion: ") + printf_format);
    }
    if (p[1] != '\0')
        throw std::invalid_argument(std::string("format_with: not a conversion: ") + printf_format);
    if (form != std::chars_format::hex && precision < 0)
        precision = 6; // printf's default
    char text[400]; // %.17f of 1e308 needs 326
    const std::to_chars_result r = precision < 0 ? std::to_chars(text, text + sizeof text, v, form)
                                                 : std::to_chars(text, text + sizeof text, v, form, precision);
    std::string s(text, r.ec == std::errc() ? r.ptr : text);
    // printf's hexadecimal form has the prefix that to_chars leaves off.
    if (form == std::chars_format::hex && std::isfinite(v))
        s.insert(s[0] == '-' ? 1 : 0, "0x");
    return s;
}

std::string join_reals(const double *values, std::size_t count, const char *separator,
                       const char *printf_format)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += (i ? separator : "") + (printf_format ? format_with(printf_format, values[i])
                                                      : format_double(values[i]));
    return text;
}

} // namespace grin
