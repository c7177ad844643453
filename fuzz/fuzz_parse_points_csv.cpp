// fuzz_parse_points_csv -- the workbench's CSV point reader on arbitrary
// bytes.
//
// Every input gives points or a ParseError with a message; any other
// exception, a crash, a hang or undefined behaviour is a failure.  There are
// never more points than lines, and the points written back out exactly,
// one "x,y,z" line each, read back as the same points.
#include <algorithm>
#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "parse.h"

namespace {
const char target[] = "fuzz_parse_points_csv";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using fuzz_support::exact;
    using fuzz_support::fail;
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<std::array<double, 3>> points;
    try {
        std::istringstream in(text);
        points = grin::parse_points_csv(in, "fuzz.csv");
    } catch (const grin::ParseError &e) {
        if (!*e.what())
            fail(target, "a ParseError without a message", text);
        return 0;
    }
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (points.size() > lines)
        fail(target, std::to_string(points.size()) + " points from " + std::to_string(lines) + " lines", text);

    std::string written;
    for (const auto &p : points)
        written += exact(p[0]) + "," + exact(p[1]) + "," + exact(p[2]) + "\n";
    std::istringstream again_in(written);
    const std::vector<std::array<double, 3>> again = grin::parse_points_csv(again_in, "written.csv");
    if (again.size() != points.size())
        fail(target, "written out and read back, the number of points changed", text);
    for (std::size_t i = 0; i < points.size(); ++i)
        for (std::size_t j = 0; j < 3; ++j)
            if (!fuzz_support::same(points[i][j], again[i][j]))
                fail(target, "point " + std::to_string(i + 1) + " changed when written out and read back", text);
    return 0;
}
