// focus_conjugates.cpp -- the beam's entrance pupil, and the paraxial
// conjugates of a point object, from the element's first order.
#include <cmath>

#include "focus_rays.h"
#include "format.h"
#include "paraxial_limit.h"

namespace grin::focusing {

namespace {

// A stop inside the element seen from the front: rays from its centre at
// angles u_j (those of the exit pupil's limit) traced back out of the
// front face; where their lines cross the axis, as u -> 0.
EntrancePupil inner_entrance_pupil(Run &run, double stop_z, double aperture)
{
    double u[limit_heights], z[limit_heights];
    std::vector<Ray> rays;
    for (int j = 0; j < limit_heights; ++j) {
        u[j] = std::ldexp(half_width(run.element), j - 11) / half_width(run.element);
        rays.push_back({{0, 0, stop_z}, {0, std::sin(u[j]), -std::cos(u[j])}});
    }
    const std::vector<RayTrace> at = run.trace_tightly(rays);
    run.count(at, -1);
    for (int j = 0; j < limit_heights; ++j) {
        if (!reaches_image(at[j], -1))
            return {std::nan(""), aperture,
                    why_failed("no entrance pupil: the ray from the stop's centre at " + format_with("%.3g", u[j]) +
                                   " rad",
                               at[j])};
        z[j] = at[j].direction.y == 0 ? HUGE_VAL : axis_crossing(at[j]);
    }
    const Limit image = limit_at_zero(u, z);
    if (!std::isfinite(image.value) ||
        !(std::fabs(image.spread) <= 1e-6 * (std::fabs(image.value - stop_z) + half_width(run.element))))
        return {std::nan(""), aperture, "no entrance pupil: the stop's image in object space lies at infinity"};
    return {image.value, aperture, {}};
}

} // namespace

void add_conjugates(Run &run, FocusResult &r)
{
    const FirstOrder &f = r.first;
    const Gaussian g{f.front_principal, f.back_principal, f.image_focal_length};
    r.entrance_pupil = entrance_pupil(run.element, run.options.stop, g, r.aperture);
    if (!why_no_entrance_pupil(run.element, run.options.stop).empty())
        r.entrance_pupil = inner_entrance_pupil(run, stop_z(run.element, run.options.stop), r.aperture);
    const double d = run.options.object_distance;
    if (!std::isfinite(d))
        return;
    r.conjugates = conjugates_of(run.element, d, g, r.entrance_pupil, run.options.trace.outside_index);
    if (r.conjugates.why_none.empty() && !f.why_none.empty())
        r.conjugates.why_none = f.why_none;
}

} // namespace grin::focusing
