// check_writes.cpp -- what each call writes: the type query its four
// bytes, the evaluator its four reals, nothing else.
#include "check_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "call_board.h"
#include "escape.h"

namespace grin {
namespace check_detail {

// The type query writes its four bytes and nothing else, whatever the
// buffer held before: three fills show every byte written, even one that
// writes the value already there.
CheckResult check_type_query(const CheckTarget &t)
{
    constexpr int guard = 256;
    const unsigned char fills[] = {0x00, 0xff, 0x5a};
    std::vector<unsigned char> buffer(guard + 4 + guard);
    bool written[guard + 4 + guard] = {};
    unsigned char tags[3][4];
    for (int f = 0; f < 3; ++f) {
        std::fill(buffer.begin(), buffer.end(), fills[f]);
        query_type(t.type_query, reinterpret_cast<char *>(buffer.data() + guard));
        for (std::size_t i = 0; i < buffer.size(); ++i)
            written[i] = written[i] || buffer[i] != fills[f];
        std::memcpy(tags[f], buffer.data() + guard, 4);
    }
    const auto outside = [&](int i) { return (i < 0 || i >= 4) && written[i + guard]; };
    const auto unwritten = [&](int i) { return !written[i + guard]; };
    const std::string beyond = offsets_text("type", -guard, 4 + guard, outside);
    const std::string missing = offsets_text("type", 0, 4, unwritten);
    const std::string tag = escape_bytes(reinterpret_cast<const char *>(tags[0]), 4);
    if (!beyond.empty())
        return {"type-query", false, "wrote outside its four bytes: " + beyond};
    if (!missing.empty())
        return {"type-query", false, "left " + missing + " unwritten"};
    if (std::memcmp(tags[0], tags[1], 4) != 0 || std::memcmp(tags[0], tags[2], 4) != 0)
        return {"type-query", false, "the tag it writes depends on what the buffer held"};
    if (std::memcmp(tags[0], grin_type_tag.data(), 4) != 0)
        return {"type-query", false, "wrote \"" + tag + "\", expected \"GRN\\x00\""};
    return {"type-query", true, "wrote \"" + tag + "\" to type[0..3] and nothing else"};
}

namespace {

// "n[-1], ngradn[3]": two lists of offsets as one.
std::string joined(const std::string &a, const std::string &b)
{
    return a.empty() || b.empty() ? a + b : a + ", " + b;
}

} // namespace

// The evaluator writes n and the three components of n grad n, nothing
// else, and leaves its inputs as they were: each output sits between
// guards, and two different fills show every slot written.
CheckResult check_outputs(const CheckTarget &t, const std::vector<Point> &points)
{
    constexpr int guard = 8;
    constexpr std::uint64_t fills[2] = {0x7ff4deadbeef5a5aULL, 0xfff1c0ffee0ddba1ULL};
    const std::size_t count = std::min<std::size_t>(points.size(), 16);
    for (std::size_t k = 0; k < count; ++k) {
        bool n_written[guard + 1 + guard] = {};
        bool g_written[guard + 3 + guard] = {};
        for (const std::uint64_t fill : fills) {
            double n_area[guard + 1 + guard], g_area[guard + 3 + guard];
            // Copied as bytes: a signalling NaN loaded into an x87 register would be quieted.
            for (double &slot : n_area)
                std::memcpy(&slot, &fill, sizeof fill);
            for (double &slot : g_area)
                std::memcpy(&slot, &fill, sizeof fill);
            double n0 = t.profile.n0;
            std::array<double, 5> coef = t.profile.coef;
            Point xyz = points[k];
            call_plugin([&] {
                const PluginCall call(points[k]);
                catch_plugin_throw([&] { t.evaluator(nullptr, &n0, coef.data(), xyz.data(), &n_area[guard], &g_area[guard]); });
            });
            for (int i = 0; i < guard + 1 + guard; ++i)
                n_written[i] = n_written[i] || std::memcmp(&n_area[i], &fill, sizeof fill) != 0;
            for (int i = 0; i < guard + 3 + guard; ++i)
                g_written[i] = g_written[i] || std::memcmp(&g_area[i], &fill, sizeof fill) != 0;
            if (std::memcmp(&n0, &t.profile.n0, sizeof n0) != 0 ||
                std::memcmp(coef.data(), t.profile.coef.data(), sizeof coef) != 0 ||
                std::memcmp(xyz.data(), points[k].data(), sizeof xyz) != 0)
                return {"outputs", false, "changed one of its inputs (n0, coef or xyz) at " + point_text(points[k])};
        }
        const std::string beyond = joined(
            offsets_text("n", -guard, 1 + guard, [&](int i) { return i != 0 && n_written[i + guard]; }),
            offsets_text("ngradn", -guard, 3 + guard, [&](int i) { return (i < 0 || i >= 3) && g_written[i + guard]; }));
        const std::string missing =
            joined(offsets_text("n", 0, 1, [&](int i) { return !n_written[i + guard]; }),
                   offsets_text("ngradn", 0, 3, [&](int i) { return !g_written[i + guard]; }));
        if (!beyond.empty())
            return {"outputs", false, "wrote beyond its outputs: " + beyond + " at " + point_text(points[k])};
        if (!missing.empty())
            return {"outputs", false, "left " + missing + " unwritten at " + point_text(points[k])};
    }
    return {"outputs", true, "wrote n and ngradn[0..2], nothing else; inputs unchanged"};
}

} // namespace check_detail
} // namespace grin
