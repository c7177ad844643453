// section_samples.h -- what a section picture is drawn from, sampled by
// the command so that the picture layer calls neither the plug-in nor the
// tracer: the index on a grid over the element, and the rays a focus run's
// meridional fan was traced as.
#ifndef GRINPROBE_SECTION_SAMPLES_H
#define GRINPROBE_SECTION_SAMPLES_H

#include <vector>

#include "element.h"
#include "focus.h"
#include "svg.h"
#include "trace.h"

namespace grin {

// The index in the y-z plane at the centres of square cells, about 150
// across the element's larger extent, a cell spare on each side; NaN
// outside the element.
SampledGrid index_section(const Element &element, const IndexField &field);

// The rays of r's fan (r.fan[i] is the trace of the i-th), for a beam
// tilted by field_deg.
std::vector<Ray> fan_rays(const FocusResult &r, const Element &element, double field_deg);

} // namespace grin

#endif
