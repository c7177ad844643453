// circle_share.cpp -- the nearest and farthest points decide the easy
// cases; the chords the rest.
#include "circle_share.h"

#include <algorithm>
#include <cmath>

namespace grin {

double circle_share(double x0, double y0, double h, double r, int strips)
{
    const double x1 = x0 + h, y1 = y0 + h;
    const double nx = std::max({x0, -x1, 0.0}), ny = std::max({y0, -y1, 0.0}); // the nearest point
    const double fx = std::max(std::fabs(x0), std::fabs(x1)), fy = std::max(std::fabs(y0), std::fabs(y1));
    if (nx * nx + ny * ny >= r * r)
        return 0;
    if (fx * fx + fy * fy <= r * r)
        return 1;
    double length = 0;
    for (int k = 0; k < strips; ++k) {
        const double x = x0 + (k + 0.5) * h / strips;
        const double s = std::sqrt(std::max(0.0, r * r - x * x));
        length += std::max(0.0, std::min(y1, s) - std::max(y0, -s));
    }
    return length / (strips * h);
}

} // namespace grin
