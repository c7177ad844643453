// trace.cpp -- placeholder until the tracer lands: every ray is "missed".
#include "trace.h"

namespace grin {

std::string why_invalid(const Element &) { return {}; }
Bounds bounds(const Element &) { return {0, 0, 0}; }
const char *to_string(RayStatus) { return "missed"; }
double default_step(const Element &) { return 0.01; }
RayTrace trace_ray(const IndexField &, const Element &, const Ray &, const TraceOptions &) { return {}; }
std::vector<Ray> ray_fan(const Element &, int, double) { return {}; }

} // namespace grin
