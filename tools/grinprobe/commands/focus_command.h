// focus_command.h -- the "focus" command: what one element of the plug-in's
// material does to a parallel beam, as figures a lens designer reads, and
// optionally a picture of it.
#ifndef GRINPROBE_FOCUS_COMMAND_H
#define GRINPROBE_FOCUS_COMMAND_H

#include <ostream>
#include <cmath>
#include <string>
#include <vector>

#include "colour.h"
#include "exit_code.h"
#include "focus.h"
#include "format.h"
#include "plugin.h"
#include "profile.h"

namespace grin {

struct FocusSettings {
    Element element{};
    FocusOptions options{};
    std::string svg_path; // empty: no picture
    std::string table;    // the CSV's table (focus_tables()); empty: the figures
    ColourSettings colour{};
    // --field with a list: every field, the first the one of the figures
    // above; empty: one field.  image_at: the image plane's z, NaN: the
    // plane of least summed spot.
    std::vector<double> fields;
    double image_at = NAN;
};

// Traces the beam, prints the figures to out, writes the SVG if asked.
// Returns ok; failure after a message on err when rays of the aperture did
// not reach the image (the figures are printed all the same) or the
// picture could not be written.  The settings arrive validated
// (why_invalid(element) and why_invalid(options, element) are empty).
ExitCode run_focus(const Plugin &plugin, const Profile &profile, const FocusSettings &settings,
                   Format format, std::ostream &out, std::ostream &err);

} // namespace grin

#endif
