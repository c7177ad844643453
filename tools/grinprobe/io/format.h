// format.h -- how grinprobe prints numbers and picks its output form.
#ifndef GRINPROBE_FORMAT_H
#define GRINPROBE_FORMAT_H

#include <string>

namespace grin {

enum class Format { text, csv, json };

// The shortest decimal that reads back to the same double ("0.1", "1e-300",
// "-0"); non-finite values as "inf", "-inf", "nan" and "-nan", a NaN whose
// fraction bits are not the default's with them: "nan(0x1)".  Every bit
// reads back (parse_number).  The same in every locale.
std::string format_double(double v);

// v as a printf conversion for one double would print it in the "C"
// locale: "%g", "%.3g", "%.2f", "%.0f", "%e", "%a".  In every locale.
std::string format_with(const char *printf_format, double v);

} // namespace grin

#endif
