// trace_figure.h -- the y-z section of a traced element as a TraceFigure
// (svg.h): the outline, the index sampled inside it, the rays, a title
// naming the profile.
#ifndef GRINPROBE_TRACE_FIGURE_H
#define GRINPROBE_TRACE_FIGURE_H

#include <string>
#include <vector>

#include "profile.h"
#include "svg.h"
#include "trace.h"

namespace grin {

// What the section is of, for its title: the material by name, its
// profile, the element, and how its rays were traced.
struct SectionSubject {
    std::string material; // the plug-in's evaluator
    Profile profile;
    Element element;
    double outside_index = 1;
    double angle_deg = 0;    // the fan's tilt (0: none, or a single ray)
    double step = 0;         // a fixed step; 0: adaptive, to
    double tolerance = 1e-9; // this exit-direction tolerance
};

// rays[i] was traced as traces[i]; index is the index map, sampled in the
// y-z plane over the element.
TraceFigure make_trace_figure(const SectionSubject &subject, const SampledGrid &index, const std::vector<Ray> &rays,
                         const std::vector<RayTrace> &traces);

} // namespace grin

#endif
