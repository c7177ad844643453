// random_points.cpp -- a seeded generator and exact fractions of the box.
#include "random_points.h"

#include <random>

namespace grin {

std::vector<std::array<double, 3>> random_points(const std::array<double, 6> &box, std::size_t count,
                                                 std::uint64_t seed)
{
    std::mt19937_64 generator(seed);
    std::vector<std::array<double, 3>> points(count);
    for (std::array<double, 3> &p : points)
        for (int i = 0; i < 3; ++i) {
            // A fraction of 53 random bits in [0, 1); the two products cannot
            // overflow however wide the box.
            const double u = static_cast<double>(generator() >> 11) * 0x1p-53;
            p[i] = box[i] * (1 - u) + box[i + 3] * u;
        }
    return points;
}

} // namespace grin
