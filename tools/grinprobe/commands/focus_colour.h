// focus_colour.h -- focus at several wavelengths: the beam traced through
// each wavelength's block, the figures of each, and the axial colour.
#ifndef GRINPROBE_FOCUS_COLOUR_H
#define GRINPROBE_FOCUS_COLOUR_H

#include <ostream>
#include <vector>

#include "colour.h"
#include "focus.h"
#include "focus_command.h"
#include "json_output.h"
#include "plugin.h"

namespace grin {

struct ColourRun {
    std::vector<FocusResult> results; // one per wavelength, in their order
    AxialColour paraxial, best_focus;
};

// Each wavelength but the primary traced as `primary` was, through its own
// block; `primary` is the primary wavelength's result.
ColourRun run_colour(const Plugin &plugin, const Element &element, const FocusOptions &options,
                     const ColourSettings &colour, const FocusResult &primary);
inline ColourRun run_colour(const Plugin &plugin, const FocusSettings &settings, const FocusResult &primary)
{
    return run_colour(plugin, settings.element, settings.options, settings.colour, primary);
}

// axial_colour {paraxial, best_focus, paraxial_spread, best_focus_spread}
// and secondary_spectrum, added to doc.
void put_axial_colour_json(Json &doc, const ColourRun &run);

// wavelengths [{wavelength, weight, n0, coef, efl, ...}], axial_colour and
// secondary_spectrum, added to doc.
void put_colour_json(Json &doc, const FocusSettings &settings, const ColourRun &run);

// A row per wavelength, then the axial colour.
void print_colour_text(const FocusSettings &settings, const ColourRun &run, std::ostream &out);

// "grinprobe: warning: ..." for each wavelength outside 0.2 .. 20 um.
void warn_of_units(const char *command, const ColourSettings &colour, const FocusOptions &options, std::ostream &err);

} // namespace grin

#endif
