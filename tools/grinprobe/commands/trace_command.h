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
    TraceSetup options{};          // step or tolerance, outside index
    long long max_steps = 100000000; // steps for the whole run, shared evenly by its rays
    unsigned threads = 0;          // 0: one per core
    std::string svg_path;          // empty: no picture
};

// How many rays the settings trace.
int ray_count(const TraceSettings &settings);

// The options each ray is traced with: the setup, its share of the run's
// steps, and its path kept when there is a picture to draw.
TraceOptions ray_options(const TraceSettings &settings);

// Traces the rays on settings.threads threads, prints one row (or JSON
// object) per ray to out, writes the SVG if asked.  Returns ok, or failure
// after a message on err when a ray ended in "step limit" or "invalid
// index" (it could not be traced as asked) or the picture could not be
// written.  The settings arrive validated (why_invalid of the element and
// of ray_options(settings) are empty).
ExitCode run_trace(const Plugin &plugin, const Profile &profile, const TraceSettings &settings,
                   Format format, std::ostream &out, std::ostream &err);

} // namespace grin

#endif
