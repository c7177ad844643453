// section_rays.h -- traced rays as the lines of a y-z section figure.
//
// Each status has a style of its own and a legend entry, so that a reader
// tells the rays that got through from those that missed the element, met
// the rim, were totally reflected or stopped.  Rays that leave diverging
// (a negative lens) come from a virtual focus in front of where they
// leave: their backward extensions are drawn dashed, back to it.
#ifndef GRINPROBE_SECTION_RAYS_H
#define GRINPROBE_SECTION_RAYS_H

#include <vector>

#include "svg.h"
#include "trace.h"

namespace grin {

// A point of the y-z section: z across, y up.
PlotPoint meridional(const Vec3 &p);

// Where the rays that left the element come closest together in the y-z
// section: searched over `length` behind the last exit (a real focus),
// and when they only spread from there, over `length` in front of the
// first exit, where their backward extensions meet (a virtual focus).
// Neither: the last exit, at the middle of the rays there.
struct SectionFocus {
    PlotPoint point;             // z across, y up
    bool is_virtual = false;     // found in front of the exits
    double first_exit_z = 0;     // the leaving rays' exits: first and last z
    double last_exit_z = 0;
};
SectionFocus section_focus(const std::vector<RayTrace> &traces, double z_back, double length);

// The figure's line styles for rays (replacing any it had), and a line per
// ray: from the window's left edge (or its origin) through the element and
// on out of the window, or to where it stopped; with a virtual focus, each
// leaving ray's extension back to just beyond it.  traces[i] is rays[i]'s.
void add_ray_lines(TraceFigure &figure, const std::vector<Ray> &rays,
                   const std::vector<RayTrace> &traces, const SectionFocus &focus);

} // namespace grin

#endif
