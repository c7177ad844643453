// format.cpp -- round-trip number printing, and lists of numbers.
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
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

std::string format_with(const char *printf_format, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, printf_format, v);
    return text;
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
