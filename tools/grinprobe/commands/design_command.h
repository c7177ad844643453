// design_command.h -- the "design" command: the profile that images best at
// a wanted focal length within an index range, found by design/, then
// judged by focus and image themselves and printed with the command lines
// that replay it.
#ifndef GRINPROBE_DESIGN_COMMAND_H
#define GRINPROBE_DESIGN_COMMAND_H

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "design.h"
#include "exit_code.h"
#include "focus.h"
#include "format.h"
#include "plugin.h"
#include "profile.h"

namespace grin {

// The search traces thousands of small beams: starting threads for each
// costs more than they save, so one thread unless told (then the starts
// run side by side).
inline FocusOptions design_beam()
{
    FocusOptions o;
    o.threads = 1;
    return o;
}

struct DesignSettings {
    Element element{};
    FocusOptions options = design_beam(); // the beam, as focus takes it
    double efl = 0;         // --efl, required
    std::vector<DesignName> vary;
    Merit merit = Merit::wavefront;
    std::optional<double> image_at;
    IndexLimits limits;
    std::string svg_path; // empty: no picture
    double seconds = 0;   // the search's bound (a --timeout given); 0: none
};

// Searches, prints the design and focus's and image's figures at it,
// writes the SVG if asked.
// Returns ok; failure after a message on err when the EFL or a limit is
// not met, the search ran out of time, rays of the result did not reach
// the image or the picture could not be written (the design found so far
// is printed all the same).  The settings arrive validated.
ExitCode run_design(const Plugin &plugin, const Profile &start, const DesignSettings &settings, Format format, std::ostream &out, std::ostream &err);

} // namespace grin

#endif
