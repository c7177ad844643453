// fit_law.h -- the classic index laws a designer fits, and how they are
// sampled so that a finite fit is the continuous one.
//
// With u = r / R on [0, 1] and N the index of the surrounding medium:
//
//     Luneburg lens   n = N sqrt(2 - u^2)   (a parallel beam focuses on the far surface)
//     Maxwell fisheye n = 2 N / (1 + u^2)   (a surface point images to the opposite one)
//
// The continuous least-squares norm  integral_0^R (n_fit - n_law)^2 dr  is
// approximated by composite Simpson weights 1, 4, 2, 4, ..., 4, 1 at an odd
// number of equally spaced samples: the error of every inner product then
// falls as the fourth power of the spacing.
#ifndef GRINPROBE_FIT_LAW_H
#define GRINPROBE_FIT_LAW_H

#include <cmath>
#include <cstddef>

namespace grin {

enum class Law { luneburg, fisheye };

inline const char *law_name(Law law) { return law == Law::luneburg ? "luneburg" : "fisheye"; }

inline double law_index(Law law, double r, double radius, double outside)
{
    const double u = r / radius;
    return law == Law::luneburg ? outside * std::sqrt(2 - u * u) : 2 * outside / (1 + u * u);
}

// Sample i of count (odd, >= 3) on [0, radius]: the last one is radius exactly.
inline double law_sample_r(std::size_t i, std::size_t count, double radius)
{
    return static_cast<double>(i) / static_cast<double>(count - 1) * radius;
}

inline double simpson_weight(std::size_t i, std::size_t count)
{
    if (i == 0 || i == count - 1)
        return 1;
    return i % 2 ? 4 : 2;
}

} // namespace grin

#endif
