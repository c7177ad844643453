// format.h -- how grinprobe prints numbers and picks its output form.
#ifndef GRINPROBE_FORMAT_H
#define GRINPROBE_FORMAT_H

#include <array>
#include <cstddef>
#include <string>

namespace grin {

enum class Format { text, csv, json };

// The shortest decimal that reads back to the same double ("0.1", "1e-300",
// "-0"); non-finite values as "inf", "-inf", "nan" and "-nan", a NaN whose
// fraction bits are not the default's with them: "nan(0x1)".  Every bit
// reads back (parse_number).  The same in every locale.
std::string format_double(double v);

// format_double(v) appended to out, for rows of many numbers.
void append_double(std::string &out, double v);

// v as a printf conversion for one double would print it in the "C"
// locale: "%g", "%.3g", "%.2f", "%.0f", "%e", "%a".  In every locale.
std::string format_with(const char *printf_format, double v);

// Reals joined by `separator`, each by format_double or, given one, by a
// printf conversion for one double.
std::string join_reals(const double *values, std::size_t count, const char *separator,
                       const char *printf_format = nullptr);

// "0.01,0,0,0,0.1": a list as the command line takes it; with a separator
// or a conversion of its own, as those make it.
template <std::size_t count>
std::string list_text(const std::array<double, count> &values, const char *separator = ",",
                      const char *printf_format = nullptr)
{
    return join_reals(values.data(), count, separator, printf_format);
}

// A point as it can be typed back: "(0.25, -1, 3)"; with a conversion,
// as short as that makes it: "(0.333333, 0, 1)".
inline std::string point_text(const std::array<double, 3> &p, const char *printf_format = nullptr)
{
    return "(" + list_text(p, ", ", printf_format) + ")";
}

// A coefficient block a1,a2,a3,a4,k as --coef takes it: "0,-0.025,0,0,0.5".
inline std::string coef_text(const std::array<double, 5> &coef) { return list_text(coef); }

} // namespace grin

#endif
