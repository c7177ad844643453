// image_command.cpp -- the image command: focus's beam to the image
// numerics, the figures as text for people, one JSON document (or the MTF
// table as CSV) for programs, the picture.
#include "image_command.h"
#include "error_report.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "command.h"
#include "cli_table.h"
#include "colour_line.h"
#include "option_groups.h"
#include "whole_line.h"
#include "beam_tables.h"
#include "command_output.h"
#include "focus_output.h"
#include "image.h"
#include "image_colour.h"
#include "focus_object.h"
#include "image_fields.h"
#include "image_from_focus.h"
#include "image_figure.h"
#include "json_output.h"
#include "picture_output.h"
#include "plugin_field.h"
#include "table.h"

namespace grin {

namespace {

// ---- What was run ----------------------------------------------------------------

// Without --pupil the grid is the default or, where the wavefront needs
// one, finer: said as such.  The wavelength in `unit`: "um" in the text,
// "µm" on the page.
std::string beam_words(const FocusResult &r, const ImageSettings &s, const char *unit)
{
    const FocusOptions &o = s.options;
    const std::string n = std::to_string(o.pupil);
    // Compares with the default grid, so s.options must carry the grid that was traced; run_image
    // passes the copy it has updated for this purpose.
    const bool refined = !s.pupil_given && o.pupil != FocusOptions{}.pupil;
    // The semi-diameter and the ray count come from the traced result, the grid and the wavelength
    // from the settings, so the two must belong to the same run.
    return std::string(o.field_deg == 0 ? "parallel to the axis" : "tilted " + format_double(o.field_deg) + " degrees") +
           ", semi-diameter " + format_double(r.aperture) + ", pupil grid " + n + " x " + n + " (" +
           std::to_string(r.pupil.size()) + " rays" + (refined ? ", the grid the wavefront needs" : "") + "), " +
           format_double(o.wavelength_um) + " " + unit;
}

// What the FFT took, for a program.
Json grid_json(const ImageResult &r)
{
    return {{"pupil", r.sampling.fft_pupil},
            {"nyquist_size", r.sampling.nyquist_size},
            {"psf_size", r.sampling.psf_size},
            {"psf_spacing", r.psf.spacing_um}};
}

// ---- The figures ------------------------------------------------------------------

const char *centre_name(ImageCentre centre)
{
    // These are the words that --centre accepts, so the JSON reports the choice in the form the
    // user gave it.
    return centre == ImageCentre::chief ? "chief" : centre == ImageCentre::peak ? "peak" : "centroid";
}

// Builds the document from two sources: members copied from focus's own JSON, then the image
// figures. Copying keeps the shared keys identical in both commands, so a change in focus_json
// reaches this document too.
Json image_json(const Plugin &plugin, const Profile &profile, const ImageSettings &s, const FocusResult &f, const ImageResult &r)
{
    // The run as focus describes it, and the focus figures the image
    // stands on, with their reasons where they are null.
    const Json focus = focus_json(plugin, profile, FocusSettings{s.element, s.options, {}}, f);
    Json doc;
    for (const char *key : {"plugin", "evaluator", "element", "profile", "outside_index", "beam", "rays", "accuracy", "na", "na_reason",
                            "best_focus", "best_focus_reason", "best_focus_inside", "wavefront"})
        if (focus.contains(key))
            doc[key] = focus[key];
    doc["wavelength"] = s.options.wavelength_um;
    doc["image_grid"] = grid_json(r);
    doc["zernike"] = zernike_json(r.zernike);
    doc["zernike_residual"] = r.zernike.residual_rms;
    // Kept apart from the copied "wavefront" member, which is focus's own figure: these two values
    // come from the image analysis, and their RMS includes what the fit leaves.
    doc["zernike_wavefront"] = {{"rms", r.wavefront.rms}, {"pv", r.wavefront.pv}};
    // The Fringe members are left out altogether without --zernike fringe, so a reader must test
    // for the key and not for null.
    if (s.fringe) {
        doc["zernike_fringe"] = zernike_json(r.fringe);
        doc["zernike_fringe_residual"] = r.fringe.residual_rms;
    }
    doc["strehl"] = r.peak.strehl;
    doc["diffraction_focus"] = {{"z", r.diffraction_focus.z}, {"strehl", r.diffraction_focus.strehl}};
    doc["pupil_na"] = r.pupil_na;
    doc["airy_radius"] = r.airy_radius_um;
    doc["cutoff"] = r.cutoff;
    // Every computed frequency is written, where the text prints only tenths of the cutoff.
    Json mtf = Json::array();
    for (const MtfRow &m : r.mtf)
        mtf.push_back({{"frequency", m.frequency}, {"tangential", m.tangential}, {"sagittal", m.sagittal},
                       {"diffraction_limit", m.diffraction_limit}});
    doc["mtf"] = mtf;
    Json energy = Json::array();
    for (const EncircledRow &e : r.encircled)
        energy.push_back({{"radius", e.radius_um}, {"fraction", e.fraction}});
    doc["encircled_energy"] = energy;
    doc["centre"] = {{"of", centre_name(s.centre)}, {"x", r.centre_x_um}, {"y", r.centre_y_um}};
    doc["radius_50"] = r.radius_50_um;
    doc["radius_80"] = r.radius_80_um;
    doc["depth_of_focus"] = r.depth_of_focus;
    Json planes = Json::array();
    // Both flags are written for each plane. The text's plane_note shows at most one of them, so
    // the JSON is the fuller record.
    for (const FocusPlane &p : r.through_focus)
        planes.push_back({{"z", p.z}, {"rms_spot", p.rms_spot}, {"rms_wavefront", p.rms_wavefront}, {"strehl", p.strehl},
                          {"inside_element", p.inside_element}, {"before_exit_pupil", p.before_exit_pupil}});
    doc["through_focus"] = planes;
    doc["through_focus_range"] = r.focus_range;
    return doc;
}

// One row per computed frequency, without the interpolation that the text table uses. The header
// names match the JSON keys, so both outputs can be read with the same field names.
void print_mtf_csv(const ImageResult &r, std::ostream &out)
{
    print_csv_row({"frequency", "tangential", "sagittal", "diffraction_limit"}, out);
    for (const MtfRow &m : r.mtf)
        print_csv_row({format_double(m.frequency), format_double(m.tangential), format_double(m.sagittal),
                       format_double(m.diffraction_limit)},
                      out);
}

// x,y,intensity: the PSF's grid about the reference point, in um, the
// intensity over a perfect pupil's peak.
void print_psf_csv(const ImageResult &r, std::ostream &out)
{
    const Psf &p = r.psf;
    print_csv_row({"x", "y", "intensity"}, out);
    // The grid is stored row by row with y outermost, and index size / 2 is the reference point.
    // With size 256 and spacing 0.05, i = 0 is x = -6.4, i = 128 is 0 and i = 255 is 6.35: an even
    // grid has one more sample on the negative side.
    for (int j = 0; j < p.size; ++j)
        for (int i = 0; i < p.size; ++i)
            print_csv_row({format_double((i - p.size / 2) * p.spacing_um), format_double((j - p.size / 2) * p.spacing_um),
                           format_double(p.intensity[std::size_t(j) * std::size_t(p.size) + std::size_t(i)])},
                          out);
}

void print_zernike_csv(const ImageSettings &s, const ImageResult &r, std::ostream &out)
{
    print_csv_row({"order", "j", "n", "m", "waves"}, out);
    // The list holds a null pointer when Fringe terms were not asked for, and the inner loop's
    // test of fit skips it. The order column is chosen by comparing addresses, which is why the
    // list holds pointers to r's own members and not copies.
    for (const ZernikeFit *fit : {&r.zernike, s.fringe ? &r.fringe : nullptr})
        for (std::size_t k = 0; fit && k < fit->terms.size(); ++k)
            print_csv_row({fit == &r.zernike ? "noll" : "fringe", std::to_string(fit->terms[k].j),
                           std::to_string(fit->terms[k].n), std::to_string(fit->terms[k].m), format_double(fit->waves[k])},
                          out);
}

// Writes the figures without the two plane flags; a reader who needs to know which planes lie
// inside the element or before the exit pupil must take the JSON.
void print_through_focus_csv(const ImageResult &r, std::ostream &out)
{
    print_csv_row({"z", "rms_spot", "rms_wavefront", "strehl"}, out);
    for (const FocusPlane &p : r.through_focus)
        print_csv_row({format_double(p.z), format_double(p.rms_spot), format_double(p.rms_wavefront),
                       format_double(p.strehl)},
                      out);
}

void print_image_csv(const ImageSettings &s, const FocusResult &f, const ImageResult &r, std::ostream &out)
{
    // focus's tables are tried first; a true result means the table has been printed and nothing
    // may follow it. The names tested below are the image's own.
    if (print_beam_table(s.table, f, out))
        return;
    if (s.table == "psf")
        print_psf_csv(r, out);
    else if (s.table == "zernike")
        print_zernike_csv(s, r, out);
    else if (s.table == "through-focus")
        print_through_focus_csv(r, out);
    else
        print_mtf_csv(r, out);
}

// ---- Text ------------------------------------------------------------------------

std::string g(double v, int digits = 6) { return format_with(("%." + std::to_string(digits) + "g").c_str(), v); }

void print_zernike_text(const ZernikeFit &fit, const char *name, std::ostream &out)
{
    out << '\n' << name << " Zernike terms, waves (" << fit.samples << " rays; what the 37 leave: "
        << g(fit.residual_rms, 3) << " waves RMS)\n";
    // Six decimals, a millionth of a wave, line the terms up; JSON has
    // every digit.  The name last: its degree sign is two bytes.
    std::vector<TableRow> rows{{"j", "n", "m", "waves", "term"}};
    // Terms and waves are parallel lists: the k-th coefficient belongs to the k-th term.
    for (std::size_t k = 0; k < fit.terms.size(); ++k) {
        std::string waves = format_with("%.6f", fit.waves[k]);
        // A tiny negative coefficient rounds to "-0.000000". Dropping the sign here also lets the
        // next step pad it as a non-negative number.
        if (waves == "-0.000000")
            waves = "0.000000";
        // A leading space takes the place of the minus sign, so the decimal points line up between
        // positive and negative terms.
        rows.push_back({std::to_string(fit.terms[k].j), std::to_string(fit.terms[k].n), std::to_string(fit.terms[k].m),
                        (waves[0] == '-' ? "" : " ") + waves, zernike_name(fit.terms[k].n, fit.terms[k].m)});
    }
    print_aligned(rows, out);
}

// The centre of the PSF and the encircled energy.
std::string centre_words(ImageCentre centre, const ImageResult &r)
{
    // Below a picometre is the rounding of a centre on the axis.
    const auto um = [](double v) { return g(std::fabs(v) < 1e-6 ? 0.0 : v, 4); };
    // Both offsets are measured from the centroid, which is therefore the one centre that is named
    // without them.
    const std::string at = " (" + um(r.centre_x_um) + ", " + um(r.centre_y_um) + " um from the centroid)";
    switch (centre) {
    case ImageCentre::chief:
        return "chief ray" + at;
    case ImageCentre::peak:
        return "PSF's peak" + at;
    case ImageCentre::centroid:
        break;
    }
    return "centroid";
}

// A plane the image-space beam only passes continued backwards.
std::string plane_note(const FocusPlane &p)
{
    // The exit pupil takes precedence: a plane that is both before it and inside the element gets
    // only the first note.
    return p.before_exit_pupil ? "before the exit pupil" : p.inside_element ? "inside the element" : "";
}

// Prints the primary wavelength's figures in full, in the order a reader needs them: the run, the
// summary, the Zernike terms, the MTF and the planes through focus. The colour and field tables
// are added afterwards by run_image, so this function knows nothing of them.
void print_text(const Plugin &plugin, const Profile &profile, const ImageSettings &s, const FocusResult &f,
                const ImageResult &r, std::ostream &out)
{
    print_plugin_and_profile(plugin, profile, out);
    print_aligned({{"element", element_words(s.element, s.options.trace.outside_index)},
                   {"beam", beam_words(f, s, "um")},
                   {"rays", ray_words(f)}},
                  out);
    out << '\n';
    // The 80% radius decides for both, because the circle that holds 80% of the light is no
    // smaller than the one that holds 50%: if the larger is finite, so is the smaller.
    const std::string spread = std::isfinite(r.radius_80_um)
                                   ? g(r.radius_50_um, 4) + " and " + g(r.radius_80_um, 4) + " um"
                                   : "more than the PSF window holds";
    print_aligned(
        {{"numerical aperture", g(f.first.na, 8)},
         {"best focus", "z = " + g(f.best_focus, 10) + " (the least RMS spot), the reference"},
         {"wavefront", "rms " + g(r.wavefront.rms, 4) + " waves, peak to valley " + g(r.wavefront.pv, 4) +
                           " waves (piston and tilt, Noll Z1 to Z3, removed: rms^2 = Z4^2 + ... + Z37^2 + residual^2)"},
         {"Strehl ratio", g(r.peak.strehl, 4) + " at best focus"},
         {"diffraction focus", "z = " + g(r.diffraction_focus.z, 10) + ", Strehl ratio " +
                                   g(r.diffraction_focus.strehl, 4) + " (the highest)"},
         {"Airy radius", g(r.airy_radius_um, 4) + " um (0.61 lambda / NA', NA' = " + g(r.pupil_na, 8) +
                             " the rim's n' sin U' at the reference sphere)"},
         {"encircled energy", "50% and 80% within " + spread + " of the " + centre_words(s.centre, r)},
         {"MTF cutoff", g(r.cutoff, 6) + " cycles/mm (2 NA' / lambda)"},
         {"FFT", "pupil " + std::to_string(r.sampling.fft_pupil) + " samples across, PSF " +
                     std::to_string(r.sampling.psf_size) + " x " + std::to_string(r.sampling.psf_size) + " at " +
                     g(r.psf.spacing_um, 4) + " um"}},
        out);
    print_zernike_text(r.zernike, "Noll", out);
    // The Fringe fit is filled only on request, so printing it unasked would show a table without
    // terms.
    if (s.fringe)
        print_zernike_text(r.fringe, "Fringe", out);

    out << "\nMTF at tenths of the cutoff, cycles/mm (" << r.mtf.size()
        << " frequencies computed, linear between them)\n";
    std::vector<TableRow> mtf{{"frequency", "tangential", "sagittal", "diffraction limit"}};
    // At least two computed rows are needed to interpolate. tenths / 10.0 divides as floating
    // point; an integer division would give 0 for every row but the last.
    for (int tenths = 0; tenths <= 10 && r.mtf.size() > 1; ++tenths) {
        const MtfRow row = mtf_at(r.mtf, tenths / 10.0);
        mtf.push_back({g(row.frequency, 5), g(row.tangential, 4), g(row.sagittal, 4), g(row.diffraction_limit, 4)});
    }
    print_aligned(mtf, out);

    // The depth is stored as the whole range, so half of it stands after the plus-minus sign and
    // the whole is quoted as "in all": a depth of 0.02 prints as ±0.01 and 0.02.
    out << "\nthrough focus (depth of focus \u00b1" << g(r.depth_of_focus / 2, 4)
        << ", \u00b1n' lambda / (2 NA^2): a quarter wave of defocus; " << g(r.depth_of_focus, 4) << " in all)\n";
    std::vector<TableRow> planes{{"z", "rms spot", "rms wavefront", "Strehl ratio"}};
    for (const FocusPlane &p : r.through_focus) {
        planes.push_back({g(p.z, 10), g(p.rms_spot, 4), g(p.rms_wavefront, 4), g(p.strehl, 4)});
        // Only a flagged plane gets a fifth cell, so the rows differ in length and the four
        // headings leave the note without a title.
        if (!plane_note(p).empty())
            planes.back().push_back(plane_note(p));
    }
    print_aligned(planes, out);
}

// ---- The picture -------------------------------------------------------------------

// The page, drawn with what the run was: the element, the profile (six
// digits; the block to the last bit is in the text and JSON), the beam.
void draw_page(const Plugin &plugin, const Profile &profile, const ImageSettings &s, const FocusResult &f,
               const ImageResult &r, const ImageColourRun &colour, std::ostream &svg)
{
    // Title and subtitle are made with the same helpers as the text output, so the picture and the
    // printed run describe the element and the beam in the same words.
    const std::string title = plugin.evaluator_name() + ": image through a " +
                              element_words(s.element, s.options.trace.outside_index);
    const std::string subtitle = "n0 " + format_with("%.6g", profile.n0) + ", coef " +
                                 list_text(profile.coef, ", ", "%.6g") + "\nbeam " +
                                 beam_words(f, s, "\u00b5m");
    ImageFigure figure = make_image_figure(r, title, subtitle);
    // Without wavelengths the colour run is an empty default with no focus results to draw, so the
    // panels are added only when it has been filled.
    if (!s.colour.wavelengths.empty())
        add_colour_panels(figure, s.colour.wavelengths, colour.focus.results, colour.polychromatic);
    write_image_svg(svg, figure);
}

// The option that mends a refused sampling, and how.
std::string sampling_advice(const ImageSampling &s)
{
    // A limit set by the FFT, or a smallest grid of 0, cannot be met with more rays, so the
    // aperture has to shrink; otherwise a finer --pupil will do. run_image compares the returned
    // text to choose its extra advice, so the wording is part of the logic.
    if (s.limit == SamplingLimit::fft || s.smallest_grid == 0)
        return "image --aperture";
    return "image --pupil";
}

// ---- The beam on the grid the image takes ------------------------------------------

bool has_image(const FocusResult &f)
{
    // Asks for empty reasons as well as usable numbers. The bounds on the numerical aperture
    // reject zero, infinity and NaN, any of which would spoil the cutoff 2 NA' / lambda and the
    // Airy radius 0.61 lambda / NA'.
    return f.why_no_best_focus.empty() && f.first.why_no_na.empty() && f.wavefront.why_none.empty() &&
           std::isfinite(f.best_focus) && f.first.na > 0 && f.first.na < HUGE_VAL;
}

// The beam traced on the grid its image takes: --pupil's, or without it
// the first grid whose rays sample the wavefront (each finer grid's rays
// measure the slope anew; at most four tries).
ImageSampling trace_for_image(const IndexField &field, const ImageSettings &s, const ImageOptions &image,
                              FocusOptions &o, FocusResult &f)
{
    // Still in its default state if the first beam has no image, and left from an earlier grid if
    // a later one has none. Callers must therefore test has_image(f) before they trust what the
    // sampling says.
    ImageSampling sampling;
    for (int attempt = 0; attempt < 4; ++attempt) {
        f = analyse_focus(field, s.element, o);
        if (!has_image(f))
            break;
        sampling = image_sampling(image_pupil_of(f, o, s.element), image);
        // With --pupil given the user's grid is kept, and a poor sampling is returned to be
        // refused. Without it, only limits that more rays can cure lead to another trace, and the
        // grid must grow each time.
        const bool finer = !s.pupil_given && sampling.smallest_grid > o.pupil &&
                           (sampling.limit == SamplingLimit::rays || sampling.limit == SamplingLimit::fit);
        if (!finer)
            break;
        // Writes to the caller's options: the larger grid is used by the next attempt, and
        // run_image later copies it into the settings that it reports.
        o.pupil = sampling.smallest_grid;
    }
    return sampling;
}

// Two significant digits, rounded down (v > 0).  Powers of ten by
// multiplying and dividing, which round the same on every target, as the
// C libraries' pow and log10 need not.
double two_digits_below(double v)
{
    // Scales until v / unit lies from 10 up to 100: 0.5731 ends with unit 0.01 and 57.31, which is
    // floored to 57 and gives 0.57, while 1234 ends with unit 100 and gives 1200. A zero would
    // have no such unit, hence the condition that v be positive.
    double unit = 1;
    while (v / unit >= 100)
        unit *= 10;
    while (v / unit < 10)
        unit /= 10;
    return std::floor(v / unit) * unit;
}

// The cube root of x > 0 by Newton's method (the C libraries' cbrt differ
// in the last bit).
double cube_root(double x)
{
    // The start is not below the root: 1 for x under 1, x itself otherwise. Newton's steps then
    // come down to the root from above, 8 going to 5.375 and on towards 2. A fixed number of steps
    // needs no tolerance to stop by.
    double y = x < 1 ? 1 : x;
    for (int k = 0; k < 100; ++k)
        y = (2 * y + x / (y * y)) / 3;
    return y;
}

// An aperture whose image can be made, on the grid it needs: the refused
// one shrunk by (slope allowed / slope met)^(1/3) (spherical aberration's
// slope grows as the aperture's cube or faster), by 0.9 at least, until
// one is taken; 0 when none of eight is.
double aperture_that_images(const IndexField &field, const ImageSettings &s, const ImageOptions &image,
                            double aperture, double slope)
{
    ImageSettings trial = s;
    // The search may refine the grid even when the user gave --pupil, because it asks whether the
    // aperture can be imaged at all, not whether it can on that grid.
    trial.pupil_given = false;
    // A slope that is not positive ends the search: it would make the ratio below meaningless, and
    // there is no steepness left to reduce.
    for (int attempt = 0; attempt < 8 && slope > 0; ++attempt) {
        // With an eighth of the slope allowed the cube root is 0.5, so an aperture of 1.234
        // becomes 0.617 and is rounded down to 0.61. When the ratio is close to 1 the factor 0.9
        // takes over, so that each attempt makes real progress. Rounding down keeps the printed
        // value equal to the one that was tried.
        aperture = two_digits_below(aperture * std::min(0.9, cube_root(max_fft_slope / slope)));
        FocusOptions o = s.options;
        o.aperture = aperture;
        FocusResult f;
        const ImageSampling sampling = trace_for_image(field, trial, image, o, f);
        // A beam without an image leaves no usable slope to scale by, so the search gives up and
        // the caller offers no aperture.
        if (!has_image(f))
            return 0;
        if (sampling.why_not.empty())
            return aperture;
        // The next step is scaled from the slope met at the reduced aperture, not from the first
        // one.
        slope = sampling.slope;
    }
    return 0;
}

// Each field's beam on the grid its image takes, the common plane, and
// each field judged there; why not, with the field, when one cannot be.
std::string run_fields(const IndexField &field, const ImageSettings &s, const ImageOptions &image,
                       ImageFieldsRun &run)
{
    // --image-at may be given without a list of fields; the single field of the options is then
    // judged in that plane.
    const std::vector<double> fields = s.fields.empty() ? std::vector<double>{s.options.field_deg} : s.fields;
    run.beams.resize(fields.size()); // not resized again: the pupils refer to them
    std::vector<FieldBeam> beams;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        FocusOptions o = s.options;
        o.trace.keep_path = false;
        o.field_deg = fields[i];
        // Each field starts again from the settings' grid, since o is a fresh copy, and may end on
        // a finer one than its neighbours.
        const ImageSampling sampling = trace_for_image(field, s, image, o, run.beams[i]);
        const std::string at = "the field " + format_double(fields[i]) + " degrees: ";
        // Tested before the sampling, which means nothing for a beam without an image. The first
        // field that fails ends the run, and the message carries its angle so the user knows which
        // one to drop.
        if (!has_image(run.beams[i]))
            return at + "the beam has no image to make";
        if (!sampling.why_not.empty())
            return at + sampling.why_not;
        // The beam is stored as a pointer into run.beams, together with the options that hold its
        // final grid, so that later steps read a matching pair.
        beams.push_back({&run.beams[i], o});
    }
    // NaN marks an --image-at that was not given; the plane is then searched for over all the
    // fields, which is why every beam has to be traced before this point.
    run.image_plane = std::isnan(s.image_at) ? least_wavefront_plane(beams, s.element) : s.image_at;
    if (!std::isfinite(run.image_plane))
        return "no field's beam converges";
    run.fields = field_images(beams, s.element, run.image_plane, image);
    // An empty string means success, the convention of the other functions here that return a
    // reason.
    return "";
}

} // namespace

int smallest_image_pupil(bool fringe)
{
    // The two sets of terms can need different grids, so the limit depends on which is asked for.
    // The option help quotes the Noll one.
    return smallest_zernike_grid(fringe ? ZernikeOrder::fringe : ZernikeOrder::noll);
}

std::string why_image_pupil_too_small(int n, bool fringe)
{
    const int least = smallest_image_pupil(fringe);
    // An empty answer means the grid is large enough; the limit itself is accepted.
    if (n >= least)
        return {};
    return "the cell centres of the " + std::to_string(n) + " x " + std::to_string(n) +
           " pupil grid do not fix the 37 " + (fringe ? "Fringe" : "Noll") + " Zernike terms; give --pupil " +
           std::to_string(least) + " or more";
}

// Runs the command in stages, each of which may end it: trace the beam on a fitting grid, refuse
// what has no image, analyse the primary wavelength, then the other wavelengths and the fields,
// and print only after all of these have succeeded. Nothing is written to out before the last
// refusal, so a failed analysis leaves no partial document.
ExitCode run_image(const Plugin &plugin, const Profile &profile, const ImageSettings &settings, Format format,
                   std::ostream &out, std::ostream &err)
{
    const PluginField plugin_field(plugin.evaluator(), profile);
    // A copy, because trace_for_image changes the grid in it, while settings keeps what the user
    // asked for.
    FocusOptions options = settings.options;
    options.trace.keep_path = false;
    ImageOptions image;
    image.fringe = settings.fringe;
    image.centre = settings.centre;
    image.threads = options.threads;
    FocusResult f;
    const ImageSampling sampling = trace_for_image(plugin_field.field(), settings, image, options, f);
    warn_of_units("image", settings.colour, settings.options, err);
    // Comes before the general test for an image: a beam whose rays miss the element may have no
    // image either, and this message names the cause and an aperture to try.
    if (const std::string why = why_object_missed(options, f); !why.empty()) {
        report_error(err, "image --object-distance", why);
        return ExitCode::usage;
    }
    // What the image stands on: a best focus, an aperture, a wavefront.
    if (!has_image(f)) {
        // The reasons are tried in the same order as has_image tests them. If all three are empty,
        // the value of the numerical aperture is printed in their place.
        const std::string why_none = !f.why_no_best_focus.empty() ? f.why_no_best_focus
                                     : !f.first.why_no_na.empty() ? f.first.why_no_na
                                                                  : f.wavefront.why_none;
        report_error(err, "image",
                     "the beam has no image to make: " +
                         (why_none.empty() ? "numerical aperture " + format_double(f.first.na) : why_none) +
                         " (rays: " + ray_words(f) + "); focus shows what the element does");
        return ExitCode::failure;
    }
    if (!sampling.why_not.empty()) {
        std::string why = sampling.why_not;
        // An aperture is searched for only when the aperture is what must change, because the
        // search traces up to eight more beams, each perhaps on several grids. A result of 0 adds
        // nothing to the message.
        if (sampling_advice(sampling) == "image --aperture") {
            const double works = aperture_that_images(plugin_field.field(), settings, image, f.aperture, sampling.slope);
            if (works > 0)
                why += "; --aperture " + format_double(works) + " can be imaged";
        }
        report_error(err, sampling_advice(sampling), why);
        return ExitCode::usage;
    }

    const ImagePupil pupil = image_pupil_of(f, options, settings.element);
    const ImageResult r = analyse_image(pupil, image);
    ImageSettings used = settings;
    // The reports must show the grid that was traced, which may be finer than the one in settings.
    // The fields below are still given the original settings, so that each finds its own grid.
    used.options.pupil = options.pupil;
    const bool colour = !settings.colour.wavelengths.empty();
    // Without wavelengths this is an empty run whose why_not is empty, so the test below passes
    // and the picture adds no colour panels.
    const ImageColourRun colour_run = colour ? run_image_colour(plugin, used, f, r, image) : ImageColourRun{};
    if (!colour_run.why_not.empty()) {
        report_error(err, "image --wavelengths", colour_run.why_not);
        // A refused sampling can be mended on the command line and counts as a usage error; a
        // wavelength without an image is a failure of the run.
        return colour_run.sampling_refused ? ExitCode::usage : ExitCode::failure;
    }

    // Either option asks for the field table: a list of fields, or an image plane with the single
    // field of the options.
    const bool fields = !settings.fields.empty() || !std::isnan(settings.image_at);
    ImageFieldsRun fields_run;
    if (fields) {
        if (const std::string why = run_fields(plugin_field.field(), settings, image, fields_run); !why.empty()) {
            report_error(err, "image --field", why);
            return ExitCode::failure;
        }
    }

    switch (format) {
    case Format::text:
        print_text(plugin, profile, used, f, r, out);
        if (colour)
            print_image_colour_text(used, colour_run, out);
        if (fields)
            print_image_fields_text(fields_run, out);
        break;
    case Format::csv:
        // CSV holds one table, so the colour and field results are not written, though they have
        // been computed and could have ended the run with an error.
        print_image_csv(used, f, r, out);
        break;
    case Format::json: {
        Json doc = image_json(plugin, profile, used, f, r);
        if (colour)
            put_image_colour_json(doc, used, colour_run);
        // Unlike the colour and field members, these come from the options and the first beam, so
        // no further analysis is needed for them.
        if (has_object_figures(options))
            put_object_json(doc, options, f);
        if (fields)
            put_image_fields_json(doc, fields_run);
        write_json(out, doc);
        break;
    }
    }

    ExitCode code = ExitCode::ok;
    // The figures have already been printed and stay valid for the rays that arrived; the message
    // and the exit status tell a script that some were left out.
    if (!f.failures.empty()) {
        report_error(err, "image", "rays of the beam " + ray_words(f) + "; the figures leave them out");
        code = ExitCode::failure;
    }
    if (!settings.svg_path.empty()) {
        // Captures by reference, which suits a function handed straight to write_picture while the
        // results are still in scope. The picture comes after the printed figures, so an
        // unwritable file does not cost the user the numbers.
        const auto draw = [&](std::ostream &svg) { draw_page(plugin, profile, used, f, r, colour_run, svg); };
        if (write_picture("image", settings.svg_path, format, draw, out, err) != ExitCode::ok)
            return ExitCode::failure;
    }
    // Still a failure when rays were lost, even though the picture was written.
    return code;
}

namespace {

// As focus's beam, and a grid whose rays can fix the 37 Zernike terms.
void check_image_line(Parse &p)
{
    // Finishes a parsed line: records what was given, builds the colour and the element, then
    // checks the beam, the object and the table against them. make_element must come before the
    // checks that take image.element.
    ImageSettings &image = p.inv.image;
    // Presence on the line matters, not the value: --pupil with the default number still fixes the
    // grid and turns the automatic refinement off.
    image.pupil_given = p.given.count("--pupil") != 0;
    make_colour(p, image.colour, image.options);
    make_element(p, image.element);
    check_beam(Command::image, image.options, image.element);
    check_object(p, image.element, image.options, image.image_at);
    check_table(p);
    // The minimum depends on --zernike, so this test has to wait until the whole line is read;
    // while --pupil is being parsed, a later --zernike fringe would not be known yet.
    if (const std::string why = why_image_pupil_too_small(image.options.pupil, image.fringe); !why.empty())
        throw refusal(Command::image, "--pupil", why);
}

// image's help below its usage: what it does, its figures, its JSON and CSV.
std::string image_help()
{
    // The JSON keys, CSV columns and limits are written out by hand here, so a change in
    // image_json, in the CSV printers or in the number of retraces needs the same change in this
    // text.
    return
     "Traces focus's beam (the element, the beam and their defaults are those\n"
     "of focus) and judges the element as an imager at the wavelength given:\n"
     "  zernike        focus's OPD (against the sphere about the image point at\n"
     "                 the best focus through the exit pupil's centre, positive\n"
     "                 where the wavefront leads it), fitted by least squares\n"
     "                 to Noll's terms j = 1..37 (each of unit RMS over the unit\n"
     "                 disc), in waves; the pupil coordinates are the entrance-\n"
     "                 pupil position over the beam's semi-diameter.\n"
     "                 Piston and tilt are Z1 to Z3 of the fit, and the RMS\n"
     "                 wavefront is the root of the sum of the squares of Z4\n"
     "                 to Z37 and of what the fit leaves.  --zernike\n"
     "                 fringe: the Fringe set too (its terms 1 at the rim)\n"
     "  Strehl ratio   the peak of the PSF at best focus, the PSF being\n"
     "                 |FFT of A exp(2 pi i W)|^2 normalised so that a perfect\n"
     "                 pupil peaks at 1; the diffraction focus is the plane\n"
     "                 where it is highest\n"
     "  PSF            sampled in micrometres in the image plane about the\n"
     "                 --centre; the FFT's pupil is the Noll fit plus what it\n"
     "                 leaves, interpolated between rays, 24 samples per wave\n"
     "                 of slope (64 to 256 across), padded four- to eightfold;\n"
     "                 scalar and unpolarised, the Debye integral: a beam on\n"
     "                 the axis sampled in the rays' direction sines, its\n"
     "                 amplitude from energy conservation\n"
     "  MTF            tangential (patterns along y) and sagittal, in\n"
     "                 cycles/mm up to the cutoff 2 NA' / lambda (NA' the\n"
     "                 rim's sine at the reference sphere), beside the\n"
     "                 perfect pupil's: the diffraction limit (2/pi)(phi -\n"
     "                 cos phi sin phi), cos phi = frequency / cutoff, at low NA\n"
     "  encircled energy  the share of the light within a radius of the\n"
     "                 --centre; the radii holding 50% and 80%, from the OTF\n"
     "  through focus  RMS spot, RMS wavefront and Strehl ratio at 25 planes\n"
     "                 within 3 depths of focus (n' lambda / NA^2) of the best\n"
     "                 focus (wider to take in the diffraction focus), each\n"
     "                 plane's OPD against the sphere about the beam's\n"
     "                 centroid there; planes inside the element or before\n"
     "                 the exit pupil flagged\n"
     "The rays must sample the wavefront's phase: it must change by less than half\n"
     "a wave between neighbouring rays.  Without --pupil the grid is the one the\n"
     "wavefront needs; a --pupil too coarse is refused (exit 2) naming the grid\n"
     "that samples it, a wavefront too steep for the largest FFT naming an\n"
     "--aperture that can be imaged.  Rays that do not reach the image are left\n"
     "out, as focus leaves them, and make the exit status 1.  JSON keys: the run as\n"
     "focus describes it (element, profile, outside_index, beam, rays, accuracy)\n"
     "and focus's na, best_focus and wavefront {rms, pv, exit_pupil,\n"
     "reference_sphere}; wavelength, image_grid {pupil, nyquist_size, psf_size,\n"
     "psf_spacing}, zernike [{j, n, m, waves}], zernike_residual,\n"
     "zernike_wavefront {rms, pv} (zernike_fringe, zernike_fringe_residual),\n"
     "strehl, diffraction_focus {z, strehl}, pupil_na, airy_radius, cutoff, mtf\n"
     "[{frequency, tangential, sagittal, diffraction_limit}], encircled_energy\n"
     "[{radius, fraction}], centre {of, x, y}, radius_50, radius_80,\n"
     "depth_of_focus, through_focus [{z, rms_spot, rms_wavefront, strehl,\n"
     "inside_element, before_exit_pupil}], through_focus_range.  Lengths in mm; the\n"
     "PSF, the Airy radius and encircled energy in um; frequencies in cycles/mm.\n"
     "CSV: one table in full, --table: mtf (frequency,tangential,sagittal,\n"
     "diffraction_limit; the default), psf (x,y,intensity, um about the\n"
     "--centre), zernike (order,j,n,m,waves), through-focus\n"
     "(z,rms_spot,rms_wavefront,strehl), or focus's spot, wavefront, lsa.\n"
     "\n"
     "Colour: --wavelengths, --weights, --profile-at and --abbe as in focus.\n"
     "The figures above are the middle wavelength's; each other wavelength is\n"
     "judged in the same plane, its best focus: its Strehl ratio there, its\n"
     "cutoff and its 50% radius.  The polychromatic image is the weighted sum\n"
     "of the wavelengths' OTFs, each of unit energy, at the middle one's\n"
     "frequencies (each interpolated there): its Strehl ratio (the density at\n"
     "the centre over that of the weighted perfect PSFs), MTF (beside the\n"
     "weighted perfect pupils', each with its own cutoff) and encircled energy;\n"
     "--table gives the middle wavelength's tables.  JSON adds wavelengths\n"
     "[{wavelength, weight, n0, coef, efl, paraxial_focus, best_focus, strehl,\n"
     "cutoff, airy_radius, radius_50, radius_80}], primary_wavelength,\n"
     "axial_colour,\n"
     "secondary_spectrum and polychromatic {strehl, mtf [{frequency,\n"
     "tangential, sagittal, diffraction_limit}], encircled_energy [{radius,\n"
     "fraction}], radius_50, radius_80}.\n"
     "\n"
     "--object-distance and --stop as in focus: the image of a point object,\n"
     "its wavefront from the object point, its NA the image side's.\n"
     "\n"
     "Several fields: --field 0,5,10 (up to 64); the figures above are the\n"
     "first field's.  Then a row per field in one image plane across the axis\n"
     "(--image-at Z, or the plane of least summed RMS wavefront): its image\n"
     "height, RMS wavefront, Strehl ratio and MTF, about its image point (its\n"
     "rays' centroid in the plane), the pupil uniform.  JSON adds image_plane\n"
     "and fields [{field, chief_ray, best_focus {y, z}, image_point {x, y},\n"
     "wavefront {rms, pv}, zernike, strehl, mtf}].\n";
}

// image's line: its help and its option rows, and check_image_line above.
CommandEntry image_entry()
{
    // The smallest and default grids in the --pupil row are computed from the code, so that row
    // follows a change by itself, unlike the long help above.
    CommandEntry entry{Command::image, command_name(Command::image), "Zernike terms, PSF and Strehl ratio, MTF, encircled energy",
     " [--ball R | --lens T,C1,C2,SD] [--outside N] [--aperture A] [--pupil N]\n"
     "       [--field DEG,...] [--wavelength UM] [--tol RAD] [--zernike noll|fringe]\n"
     "       [--centre centroid|chief|peak] [--svg FILE]\n"
     "       [--table mtf|spot|wavefront|psf|zernike|through-focus|lsa]\n"
     "       [--wavelengths UM,... [--weights W,...]] [--abbe V0,V1,V2,V3,V4 | --profile-at UM:BLOCK ...]\n"
     "       [--object-distance D] [--stop front|centre|back|Z] [--image-at Z]",
     " --ball 2 --aperture 0.6 --svg image.svg",
     image_help(),
     joined({element_rows<&Invocation::image>(),
             {outside_row<&Invocation::image>(), aperture_row<&Invocation::image>(of_ball_or_lens),
              pupil_row<&Invocation::image>("the pupil grid has N x N cells, N >= " +
                                            std::to_string(smallest_image_pupil(false)) + " (default " +
                                            std::to_string(FocusOptions{}.pupil) +
                                            ", or the finer grid the\n                            wavefront needs)"),
              field_list_row<&Invocation::image>()},
             std::vector<Option>{
      {"--image-at", "Z", "the image plane for every field (default: least summed RMS wavefront)", false,
       [](Parse &p, const std::string &v) { p.inv.image.image_at = finite_number(v); }},
     }, {wavelength_row<&Invocation::image>(""), tol_row<&Invocation::image>()}, std::vector<Option>{
      {"--zernike", "noll|fringe", "fringe: the Fringe terms as well as Noll's", false,
       [](Parse &p, const std::string &v) {
           // An unknown word is refused before anything is stored; otherwise the comparison below
           // would quietly take a misspelt "fringe" as Noll.
           if (v != "noll" && v != "fringe")
               throw ParseError("expected noll or fringe, found " + quoted(v));
           p.inv.image.fringe = v == "fringe";
       }},
      {"--centre", "centroid|chief|peak", "the centre of the PSF and the encircled energy (default centroid)", false,
       [](Parse &p, const std::string &v) {
           if (v != "centroid" && v != "chief" && v != "peak")
               throw ParseError("expected centroid, chief or peak, found " + quoted(v));
           // The last branch stands for centroid only because the test above has refused all other
           // words. A new centre needs both lines, and centre_name as well.
           p.inv.image.centre = v == "chief" ? ImageCentre::chief : v == "peak" ? ImageCentre::peak : ImageCentre::centroid;
       }},
     }, {svg_row<&Invocation::image>("also draw the PSF, the MTF, the Zernike terms, through focus"),
         table_option<&Invocation::image, image_tables>("mtf|spot|wavefront|psf|zernike|through-focus|lsa",
                                                                  image_tables()[0])}}),
     nullptr, check_image_line};
    // The colour and object options come as whole groups and are appended after the command's own
    // rows.
    for (const std::vector<Option> &group : {colour_options<&Invocation::image>(), object_options<&Invocation::image>()})
        entry.options.insert(entry.options.end(), group.begin(), group.end());
    return entry;
}

} // namespace

// A const object at namespace scope has internal linkage by default; extern makes this one visible
// to other translation units. The run function unpacks the invocation for run_image, and the other
// returns the picture's path by reference, so the invocation must outlive its use.
extern const CommandDescriptor image_descriptor = {
    Command::image, "image",
    [](const Plugin &plugin, const Invocation &inv, const RunStreams &s) {
        return run_image(plugin, inv.profile, inv.image, inv.format, s.out, s.err);
    },
    [](const Invocation &inv) -> const std::string & { return inv.image.svg_path; }, nullptr, nullptr,
    Isolation::one_worker, nullptr, image_entry};

} // namespace grin
