// colour_line.h -- the options that trace at several wavelengths, and the
// wavelengths made whole from them once the whole line is in.
#ifndef GRINPROBE_COLOUR_LINE_H
#define GRINPROBE_COLOUR_LINE_H

#include <vector>

#include "cli_table.h"

namespace grin {

// --wavelengths, --weights, --profile-at (repeatable), --abbe.
const std::vector<Option> &colour_options();

// The wavelengths, each with its weight and block, into colour.wavelengths;
// the profile and options.wavelength_um become the primary wavelength's.
// Nothing when no colour option was given.  Throws UsageError.
void make_colour(Parse &p, ColourSettings &colour, FocusOptions &options);

} // namespace grin

#endif
