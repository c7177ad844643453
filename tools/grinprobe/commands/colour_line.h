// colour_line.h -- the options that trace at several wavelengths, and the
// wavelengths made whole from them once the whole line is in.
#ifndef GRINPROBE_COLOUR_LINE_H
#define GRINPROBE_COLOUR_LINE_H

#include <string>
#include <vector>

#include "cli_table.h"

namespace grin {

// Each option's value read into the colour settings; throws ParseError.
void read_wavelengths(ColourSettings &c, const std::string &v);
void read_weights(ColourSettings &c, const std::string &v);
void read_profile_at(ColourSettings &c, const std::string &v);
void read_abbe(ColourSettings &c, const std::string &v);

// --wavelengths, --weights, --profile-at (repeatable), --abbe, for the
// colour of the settings named by their member of Invocation.
template <auto settings>
std::vector<Option> colour_options()
{
    return {{"--wavelengths", "UM,...", "trace at each wavelength, in micrometres (up to 64)", false,
             [](Parse &p, const std::string &v) { read_wavelengths((p.inv.*settings).colour, v); }},
            {"--weights", "W,...", "one weight per wavelength, 0 or more (default all 1)", false,
             [](Parse &p, const std::string &v) { read_weights((p.inv.*settings).colour, v); }},
            {"--profile-at", "UM:BLOCK", "the block N0,a1,a2,a3,a4,k at one wavelength (repeatable)", true,
             [](Parse &p, const std::string &v) { read_profile_at((p.inv.*settings).colour, v); }},
            {"--abbe", "V0,V1,V2,V3,V4", "Abbe numbers of n0, a1..a4 (empty or inf: none)", false,
             [](Parse &p, const std::string &v) { read_abbe((p.inv.*settings).colour, v); }}};
}

// The wavelengths, each with its weight and block, into colour.wavelengths;
// the profile and options.wavelength_um become the primary wavelength's.
// Nothing when no colour option was given.  Throws UsageError.
void make_colour(Parse &p, ColourSettings &colour, FocusOptions &options);

} // namespace grin

#endif
