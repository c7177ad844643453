// design_point.h -- the varied names as one vector the search moves, each
// scaled to be of order one: a_i L^i, k L, c L, t / L (L the ball's radius
// or the lens's semi-diameter), n0 as it is.
#ifndef GRINPROBE_DESIGN_POINT_H
#define GRINPROBE_DESIGN_POINT_H

#include <vector>

#include "design.h"

namespace grin {

// The value of `name` in the design, scaled.
double scaled_value(const Design &design, DesignName name, double length);

// The design with `name` set to a scaled value; the others bit for bit.
void set_scaled(Design &design, DesignName name, double value, double length);

// The design with the names set from x, in order.
Design design_at(const Design &base, const std::vector<DesignName> &names, const std::vector<double> &x,
                 double length);

std::vector<double> scaled_values(const Design &design, const std::vector<DesignName> &names, double length);

} // namespace grin

#endif
