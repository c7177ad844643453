// fuzz_support.h -- what the parser fuzz targets share: stopping with a
// message, and comparing reals by their bits.
#ifndef TOLM_UDG_SPH_FUZZ_SUPPORT_H
#define TOLM_UDG_SPH_FUZZ_SUPPORT_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fuzz_support {

[[noreturn]] inline void fail(const char *target, const std::string &what, const std::string &text)
{
    std::fprintf(stderr, "%s: %s (input of %zu bytes)\n", target, what.c_str(), text.size());
    std::abort();
}

// The same real: equal bits, or two NaNs of the same sign (a parser gives
// no payload).
inline bool same(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    std::uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// Spelled so that the parser reads back exactly this real: a hexadecimal
// float, or "nan" / "inf" with their sign.
inline std::string exact(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a", v);
    return text;
}

} // namespace fuzz_support

#endif
