// trace_command.h -- the "trace" command: rays through one element of the
// plug-in's material, a table of results and optionally a picture.
#ifndef GRINPROBE_TRACE_COMMAND_H
#define GRINPROBE_TRACE_COMMAND_H

#include <ostream>
#include <string>

#include "format.h"
#include "plugin.h"
#include "trace.h"

namespace grin {

struct TraceSettings {
    double n0 = 1;
    double coef[5] = {0, 0, 0, 0, 0};
    Element element{};
    int fan = 11;           // rays in the fan, when single is false
    double angle_deg = 0;   // tilt of the fan
    bool single = false;    // trace only `ray`
    Ray ray{};
    TraceOptions options{};
    std::string svg_path;   // empty: no picture
    Format format = Format::text;
};

// Traces the rays, prints one row (or JSON object) per ray to out, writes
// the SVG if asked.  Returns the process exit code: 0, or 1 after a
// message on err when the picture could not be written.  The settings
// arrive validated (why_invalid(element) is empty, step >= 0).
int run_trace(const Plugin &plugin, const TraceSettings &settings, std::ostream &out,
              std::ostream &err);

} // namespace grin

#endif
