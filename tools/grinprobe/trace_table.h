// trace_table.h -- the traced rays as a table for people, CSV or JSON.
#ifndef GRINPROBE_TRACE_TABLE_H
#define GRINPROBE_TRACE_TABLE_H

#include <ostream>
#include <vector>

#include "format.h"
#include "trace.h"

namespace grin {

// One row (or JSON object) per ray, in order.
void print_rays(std::ostream &out, const std::vector<RayTrace> &traces, Format format);

} // namespace grin

#endif
