// random_points.h -- points to call a plug-in at, drawn the same on every
// platform: for the checks and for bench's measures.
#ifndef GRINPROBE_RANDOM_POINTS_H
#define GRINPROBE_RANDOM_POINTS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace grin {

// count points, uniform in the box {x0, y0, z0, x1, y1, z1}, the same for
// the same seed on every platform (std::mt19937_64 and 53-bit fractions,
// no library distribution).
std::vector<std::array<double, 3>> random_points(const std::array<double, 6> &box,
                                                 std::size_t count, std::uint64_t seed);

} // namespace grin

#endif
