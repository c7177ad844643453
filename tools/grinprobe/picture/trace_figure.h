// trace_figure.h -- the y-z section of a traced element as a Figure: the
// outline, the index sampled inside it, the rays, a title naming the profile.
#ifndef GRINPROBE_TRACE_FIGURE_H
#define GRINPROBE_TRACE_FIGURE_H

#include <vector>

#include "plugin.h"
#include "profile.h"
#include "svg.h"
#include "trace.h"
#include "trace_command.h"

namespace grin {

// rays[i] was traced as traces[i]; field gives the index map.
Figure make_trace_figure(const Plugin &plugin, const Profile &profile, const TraceSettings &settings,
                         const IndexField &field, const std::vector<Ray> &rays,
                         const std::vector<RayTrace> &traces);

} // namespace grin

#endif
