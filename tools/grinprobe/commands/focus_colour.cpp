// focus_colour.cpp -- focus's figures at each wavelength, and what the
// foci do across them (colour.h).
#include "focus_colour.h"

#include <cmath>
#include <string>

#include "command_output.h"
#include "figure_json.h"
#include "focus_output.h"
#include "format.h"
#include "plugin_field.h"
#include "table.h"

namespace grin {

// Repeats a focus analysis at several wavelengths and reports how the foci shift between them.
// run_colour comes first: it collects one result per wavelength, then derives the axial colour
// from the paraxial and the best foci. The JSON and text writers read that run beside the
// wavelength list, pairing entry i of one with entry i of the other, so both must come from the
// same settings. The list must not be empty where the primary wavelength is looked up.
// warn_of_units stands apart and needs no run.
ColourRun run_colour(const Plugin &plugin, const Element &element, const FocusOptions &focus_options,
                     const ColourSettings &colour, const FocusResult &primary)
{
    const std::vector<Wavelength> &wavelengths = colour.wavelengths;
    const std::size_t first = primary_wavelength(wavelengths);
    ColourRun run;
    FocusAcross paraxial, best;
    for (std::size_t i = 0; i < wavelengths.size(); ++i) {
        const Wavelength &w = wavelengths[i];
        // The primary wavelength is not traced again: its finished result is copied in at its
        // place, which keeps the order and makes its row agree with the figures already reported.
        if (i == first) {
            run.results.push_back(primary);
        } else {
            // A copy, so that the caller's options keep their own wavelength. The wavelength must
            // change together with the profile, or the analysis would pair one wavelength's block
            // with another's length.
            FocusOptions options = focus_options;
            options.wavelength_um = w.um;
            // The colour figures come from foci, spots and wavefronts, so the ray paths of these
            // extra traces are not kept.
            options.trace.keep_path = false;
            const PluginField field(plugin.evaluator(), w.profile);
            run.results.push_back(analyse_focus(field.field(), element, options));
        }
        // Both lists grow on each turn, even when a wavelength has no focus, so that um and z stay
        // the same length and entry i means the same wavelength in each.
        paraxial.um.push_back(w.um);
        best.um.push_back(w.um);
        paraxial.z.push_back(run.results.back().first.paraxial_focus);
        best.z.push_back(run.results.back().best_focus);
    }
    run.paraxial = axial_colour(paraxial);
    run.best_focus = axial_colour(best);
    return run;
}

namespace {

// Each figure is passed with the reason that belongs to its own stage: efl, bfl and the paraxial
// focus share one, while na, the best focus, the spot and the wavefront have their own. A new
// figure needs the matching reason, or its absence would be explained wrongly.
Json wavelength_json(const Wavelength &w, const FocusResult &r)
{
    Json j{{"wavelength", w.um}, {"weight", w.weight}};
    put_profile(j, w.profile);
    const FirstOrder &f = r.first;
    put_or_reason(j, "efl", f.efl, f.why_none);
    put_or_reason(j, "bfl", f.bfl, f.why_none);
    put_or_reason(j, "paraxial_focus", f.paraxial_focus, f.why_none);
    put_or_reason(j, "na", f.na, f.why_no_na);
    put_or_reason(j, "best_focus", r.best_focus, r.why_no_best_focus);
    Json spot;
    put_or_reason(spot, "rms", r.spot_best.rms, r.spot_best.why_none);
    put_or_reason(spot, "geometric", r.spot_best.geometric, r.spot_best.why_none);
    j["spot"] = spot;
    Json wave;
    put_or_reason(wave, "rms", r.wavefront.rms, r.wavefront.why_none);
    put_or_reason(wave, "pv", r.wavefront.pv, r.wavefront.why_none);
    j["wavefront"] = wave;
    return j;
}

} // namespace

void put_colour_json(Json &doc, const FocusSettings &settings, const ColourRun &run)
{
    const std::vector<Wavelength> &wavelengths = settings.colour.wavelengths;
    Json list = Json::array();
    for (std::size_t i = 0; i < wavelengths.size(); ++i)
        list.push_back(wavelength_json(wavelengths[i], run.results[i]));
    doc["wavelengths"] = list;
    // Gives the wavelength itself in micrometres, not its position in the list.
    doc["primary_wavelength"] = wavelengths[primary_wavelength(wavelengths)].um;
    put_axial_colour_json(doc, run);
}

// Separate from put_colour_json so that the axial colour can be added to a document without the
// list of wavelengths. A colour and its spread share one reason, since they come from the same set
// of foci.
void put_axial_colour_json(Json &doc, const ColourRun &run)
{
    Json axial;
    put_or_reason(axial, "paraxial", run.paraxial.colour, run.paraxial.why_none);
    put_or_reason(axial, "best_focus", run.best_focus.colour, run.best_focus.why_none);
    put_or_reason(axial, "paraxial_spread", run.paraxial.spread, run.paraxial.why_none);
    put_or_reason(axial, "best_focus_spread", run.best_focus.spread, run.best_focus.why_none);
    doc["axial_colour"] = axial;
    // Goes at the top level of doc, beside axial_colour and not inside it, and is taken from the
    // paraxial foci.
    put_or_reason(doc, "secondary_spectrum", run.paraxial.secondary_spectrum, run.paraxial.why_none);
}

namespace {

// Builds the format from the digit count, so 10 gives "%.10g". A value that is infinite or not a
// number becomes "none", which lets table cells be filled without a test at each one.
std::string figure(double v, int digits)
{
    return std::isfinite(v) ? format_with(("%." + std::to_string(digits) + "g").c_str(), v) : "none";
}

} // namespace

void print_colour_text(const FocusSettings &settings, const ColourRun &run, std::ostream &out)
{
    const std::vector<Wavelength> &wavelengths = settings.colour.wavelengths;
    // Figures that depend on the traced beam are shown to the digits its tolerance supports; the
    // paraxial ones do not and get a fixed 10.
    const int beam = beam_digits(settings.options.trace.tolerance);
    out << "\nat each wavelength (the figures above are at " +
               format_double(wavelengths[primary_wavelength(wavelengths)].um) + " um, the middle one)\n";
    std::vector<TableRow> rows{{"wavelength um", "weight", "n0", "efl", "paraxial focus z", "best focus z",
                                "rms spot", "rms wavefront"}};
    for (std::size_t i = 0; i < wavelengths.size(); ++i) {
        const Wavelength &w = wavelengths[i];
        const FocusResult &r = run.results[i];
        rows.push_back({format_double(w.um), format_double(w.weight), format_double(w.profile.n0),
                        figure(r.first.efl, 10), figure(r.first.paraxial_focus, 10), figure(r.best_focus, beam),
                        figure(r.spot_best.rms, beam), figure(r.wavefront.rms, beam)});
    }
    print_aligned(rows, out);
    // The colour alone decides between the figures and the reason; the spread passes through
    // figure, which has its own answer for a missing value.
    const auto colour = [&](const AxialColour &c, int digits) {
        return std::isfinite(c.colour) ? figure(c.colour, digits) + " (spread " + figure(c.spread, digits) + ")"
                                       : "none: " + c.why_none;
    };
    std::vector<TableRow> summary{
        {"axial colour", "paraxial focus " + colour(run.paraxial, 10) + ", best focus " +
                             colour(run.best_focus, beam) + "; z at the longest wavelength less z at the shortest"}};
    // The chord runs through the two extreme wavelengths, so a third is needed to have an inner
    // focus to compare with it. With fewer the row is left out here, while the JSON still carries
    // the entry.
    if (wavelengths.size() >= 3)
        summary.push_back({"secondary spectrum",
                           std::isfinite(run.paraxial.secondary_spectrum)
                               ? figure(run.paraxial.secondary_spectrum, 10) +
                                     " (an inner paraxial focus less the chord through the extreme ones)"
                               : "none: " + run.paraxial.why_none});
    out << '\n';
    print_aligned(summary, out);
}

// Writes warnings and changes nothing, so the run goes on with the values as given. A value of
// 550, for example, is reported with the hint that 550 nm would be 0.55.
void warn_of_units(const char *command, const ColourSettings &colour, const FocusOptions &options, std::ostream &err)
{
    std::vector<double> um;
    for (const Wavelength &w : colour.wavelengths)
        um.push_back(w.um);
    // Without a list of wavelengths, the single one in the options is checked instead.
    if (um.empty())
        um.push_back(options.wavelength_um);
    // Both limits count as inside. The test is written as a negation so that a value that is not a
    // number, for which both comparisons are false, is warned of too.
    for (double v : um)
        if (!(v >= likely_shortest_um && v <= likely_longest_um))
            err << "grinprobe: warning: " << command << ": a wavelength of " << format_double(v)
                << " um lies outside " << format_double(likely_shortest_um) << " to "
                << format_double(likely_longest_um) << " um; wavelengths are in micrometres ("
                << format_double(v) << " nm would be " << format_double(v / 1000) << ")\n";
}

} // namespace grin
