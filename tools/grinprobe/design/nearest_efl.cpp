// nearest_efl.cpp -- the boundary of the limits between a design inside
// them and the one that meets the EFL, by bisection.
#include "nearest_efl.h"

#include <algorithm>
#include <cmath>

#include "design_point.h"

namespace grin {

namespace {

// Within the limits as the search aims at them (inside by limit_tolerance).
bool inside(const DesignMerit &merit, const Design &d)
{
    const LimitValues v = merit.limit_values(d);
    return std::max({v.above_max, v.below_min, v.against}) <= 0;
}

// The met design with n0 moved so that the index just fits the range (a
// hair further in: the bisection then finds the boundary itself).  n0
// adds to n(r) everywhere and leaves n'(r) alone.
bool shifted_inside(const DesignTask &task, const DesignMerit &merit, const Design &met, Design &out)
{
    if (!task.limits.range || std::find(task.vary.begin(), task.vary.end(), DesignName::n0) == task.vary.end())
        return false;
    const LimitValues v = merit.limit_values(met);
    if (v.above_max > 0 && v.below_min > 0)
        return false; // the profile spans more than the range
    const double shift = v.above_max > 0 ? -v.above_max : v.below_min > 0 ? v.below_min : 0;
    out = met;
    out.profile.n0 += shift * (1 + 1e-6);
    out.element = element_for(met.element, out.profile);
    return inside(merit, out);
}

// The last point inside on the way from `in` (inside) to `out` (outside).
Design boundary(const DesignTask &task, const DesignMerit &merit, const Design &in, const Design &out)
{
    const std::vector<double> a = scaled_values(in, task.vary, merit.length());
    const std::vector<double> b = scaled_values(out, task.vary, merit.length());
    const auto at = [&](double t) {
        std::vector<double> x(a.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            x[i] = a[i] + t * (b[i] - a[i]);
        return design_at(in, task.vary, x, merit.length());
    };
    double t_in = 0, t_out = 1;
    for (int i = 0; i < 64 && t_out - t_in > 0x1p-60; ++i) {
        const double t = (t_in + t_out) / 2;
        (inside(merit, at(t)) ? t_in : t_out) = t;
    }
    return t_in == 0 ? in : at(t_in);
}

} // namespace

NearestEfl nearest_efl_within_limits(const DesignTask &task, DesignMerit &merit, const Design &met)
{
    std::vector<Design> anchors;
    Design shifted;
    if (shifted_inside(task, merit, met, shifted))
        anchors.push_back(shifted);
    const Design start{task.start, element_for(task.element, task.start)};
    if (inside(merit, start))
        anchors.push_back(start);
    NearestEfl nearest;
    for (const Design &anchor : anchors) {
        const Design d = boundary(task, merit, anchor, met);
        const double g = merit.power_error(d);
        if (std::isfinite(g) && (!nearest.found || std::fabs(g) < std::fabs(nearest.power_error)))
            nearest = {true, d, g};
    }
    return nearest;
}

} // namespace grin
