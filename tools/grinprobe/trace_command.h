// trace_command.h -- the "trace" command: rays through one element of the
// plug-in's material, a table of results and optionally a picture.
#ifndef GRINPROBE_TRACE_COMMAND_H
#define GRINPROBE_TRACE_COMMAND_H

#include <ostream>
#include <string>

#include "exit_code.h"
#include "format.h"
#include "plugin.h"
#include "profile.h"
#include "trace.h"

namespace grin {

struct TraceSettings {
    Element element{};
    int fan = 11;           // rays in the fan, when single is false
    double angle_deg = 0;   // tilt of the fan
    bool single = false;    // trace only `ray`
    Ray ray{};
    TraceOptions options{};
    std::string svg_path;   // empty: no picture
};

// Traces the rays, prints one row (or JSON object) per ray to out, writes
// the SVG if asked.  Returns ok, or failure after a message on err when the
// picture could not be written.  The settings arrive validated
// (why_invalid(element) is empty, step >= 0).
ExitCode run_trace(const Plugin &plugin, const Profile &profile, const TraceSettings &settings,
                   Format format, std::ostream &out, std::ostream &err);

} // namespace grin

#endif
