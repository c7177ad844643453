// format.h -- how grinprobe prints numbers and picks its output form.
#ifndef GRINPROBE_FORMAT_H
#define GRINPROBE_FORMAT_H

#include <string>

namespace grin {

enum class Format { text, csv, json };

// The shortest decimal that reads back to the same double ("0.1", "1e-300",
// "-0"); non-finite values as "nan", "inf", "-inf".
std::string format_double(double v);

// v printed by a printf conversion for one double ("%.3g", "%a").
std::string format_with(const char *printf_format, double v);

} // namespace grin

#endif
