// focus_conjugates.cpp -- the beam's entrance pupil, and the paraxial
// conjugates of a point object, from the element's first order.
#include "focus_rays.h"

namespace grin::focusing {

void add_conjugates(Run &run, FocusResult &r)
{
    const FirstOrder &f = r.first;
    const Gaussian g{f.front_principal, f.back_principal, f.image_focal_length};
    r.entrance_pupil = entrance_pupil(run.element, run.options.stop, g, r.aperture);
    const double d = run.options.object_distance;
    if (!std::isfinite(d))
        return;
    r.conjugates = conjugates_of(run.element, d, g, r.entrance_pupil, run.options.trace.outside_index);
    if (r.conjugates.why_none.empty() && !f.why_none.empty())
        r.conjugates.why_none = f.why_none;
}

} // namespace grin::focusing
