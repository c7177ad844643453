// trace_table.h -- the traced rays as a table for people, CSV or JSON.
#ifndef GRINPROBE_TRACE_TABLE_H
#define GRINPROBE_TRACE_TABLE_H

#include <ostream>
#include <vector>

#include "format.h"
#include "profile.h"
#include "trace.h"

namespace grin {

// What was traced, echoed in JSON so that a result file describes itself.
struct TraceRun {
    const Element &element;
    const Profile &profile;
    const TraceSetup &setup;
};

// A line on the steps taken (text only), then one row (or JSON object) per
// ray, in order, with the reason for every status but ok.
void print_rays(std::ostream &out, const TraceRun &run, const std::vector<RayTrace> &traces,
                Format format);

} // namespace grin

#endif
