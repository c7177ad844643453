// image_command.cpp -- the image command: focus's beam to the image
// numerics, the figures as text for people, one JSON document (or the MTF
// table as CSV) for programs, the picture.
#include "image_command.h"

#include <cmath>
#include <string>
#include <vector>

#include "command_output.h"
#include "focus_output.h"
#include "image.h"
#include "image_colour.h"
#include "focus_object.h"
#include "image_from_focus.h"
#include "image_picture.h"
#include "json_output.h"
#include "picture_output.h"
#include "plugin_field.h"
#include "table.h"

namespace grin {

namespace {

// ---- What was run ----------------------------------------------------------------

std::string element_words(const Element &e, double outside)
{
    std::string s;
    if (e.kind == Element::Kind::ball)
        s = "ball, radius " + format_double(e.ball.radius) + ", centre z = " + format_double(e.ball.centre.z);
    else
        s = "lens, thickness " + format_double(e.lens.thickness) + ", curvatures " + format_double(e.lens.c1) +
            " and " + format_double(e.lens.c2) + ", semi-diameter " + format_double(e.lens.semi_diameter);
    return s + ", in a medium of index " + format_double(outside);
}

std::string beam_words(const FocusResult &r, const FocusOptions &o)
{
    const std::string n = std::to_string(o.pupil);
    return std::string(o.field_deg == 0 ? "parallel to the axis" : "tilted " + format_double(o.field_deg) + " degrees") +
           ", semi-diameter " + format_double(r.aperture) + ", pupil grid " + n + " x " + n + " (" +
           std::to_string(r.pupil.size()) + " rays), " + format_double(o.wavelength_um) + " um";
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

Json zernike_json(const ZernikeFit &fit)
{
    Json terms = Json::array();
    for (std::size_t k = 0; k < fit.terms.size(); ++k)
        terms.push_back({{"j", fit.terms[k].j}, {"n", fit.terms[k].n}, {"m", fit.terms[k].m}, {"waves", fit.waves[k]}});
    return terms;
}

Json image_json(const Profile &profile, const ImageSettings &s, const FocusResult &f, const ImageResult &r)
{
    // The run as focus describes it, and the focus figures the image
    // stands on, with their reasons where they are null.
    const Json focus = focus_json(profile, FocusSettings{s.element, s.options, {}}, f);
    Json doc;
    for (const char *key : {"element", "profile", "outside_index", "beam", "rays", "accuracy", "na", "na_reason",
                            "best_focus", "best_focus_reason", "best_focus_inside", "wavefront"})
        if (focus.contains(key))
            doc[key] = focus[key];
    doc["wavelength"] = s.options.wavelength_um;
    doc["image_grid"] = grid_json(r);
    doc["zernike"] = zernike_json(r.zernike);
    doc["zernike_residual"] = r.zernike.residual_rms;
    if (s.fringe) {
        doc["zernike_fringe"] = zernike_json(r.fringe);
        doc["zernike_fringe_residual"] = r.fringe.residual_rms;
    }
    doc["strehl"] = r.peak.strehl;
    doc["diffraction_focus"] = {{"z", r.diffraction_focus.z}, {"strehl", r.diffraction_focus.strehl}};
    doc["airy_radius"] = r.airy_radius_um;
    doc["cutoff"] = r.cutoff;
    Json mtf = Json::array();
    for (const MtfRow &m : r.mtf)
        mtf.push_back({{"frequency", m.frequency}, {"tangential", m.tangential}, {"sagittal", m.sagittal},
                       {"diffraction_limit", m.diffraction_limit}});
    doc["mtf"] = mtf;
    Json energy = Json::array();
    for (const EncircledRow &e : r.encircled)
        energy.push_back({{"radius", e.radius_um}, {"fraction", e.fraction}});
    doc["encircled_energy"] = energy;
    doc["radius_50"] = r.radius_50_um;
    doc["radius_80"] = r.radius_80_um;
    doc["depth_of_focus"] = r.depth_of_focus;
    Json planes = Json::array();
    for (const FocusPlane &p : r.through_focus)
        planes.push_back({{"z", p.z}, {"rms_spot", p.rms_spot}, {"rms_wavefront", p.rms_wavefront}, {"strehl", p.strehl}});
    doc["through_focus"] = planes;
    return doc;
}

void print_mtf_csv(const ImageResult &r, std::ostream &out)
{
    print_csv_row({"frequency", "tangential", "sagittal", "diffraction_limit"}, out);
    for (const MtfRow &m : r.mtf)
        print_csv_row({format_double(m.frequency), format_double(m.tangential), format_double(m.sagittal),
                       format_double(m.diffraction_limit)},
                      out);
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
    for (std::size_t k = 0; k < fit.terms.size(); ++k) {
        std::string waves = format_with("%.6f", fit.waves[k]);
        if (waves == "-0.000000")
            waves = "0.000000";
        rows.push_back({std::to_string(fit.terms[k].j), std::to_string(fit.terms[k].n), std::to_string(fit.terms[k].m),
                        (waves[0] == '-' ? "" : " ") + waves, zernike_name(fit.terms[k].n, fit.terms[k].m)});
    }
    print_aligned(rows, out);
}

void print_text(const Plugin &plugin, const Profile &profile, const ImageSettings &s, const FocusResult &f,
                const ImageResult &r, std::ostream &out)
{
    print_plugin_and_profile(plugin, profile, out);
    print_aligned({{"element", element_words(s.element, s.options.trace.outside_index)},
                   {"beam", beam_words(f, s.options)},
                   {"rays", ray_words(f)}},
                  out);
    out << '\n';
    const std::string spread = std::isfinite(r.radius_80_um)
                                   ? g(r.radius_50_um, 4) + " and " + g(r.radius_80_um, 4) + " um"
                                   : "more than the PSF window holds";
    print_aligned(
        {{"numerical aperture", g(f.first.na, 8)},
         {"best focus", "z = " + g(f.best_focus, 10) + " (the least RMS spot), the reference"},
         {"wavefront", "rms " + g(r.wavefront.rms, 4) + " waves, peak to valley " + g(r.wavefront.pv, 4) +
                           " waves (piston and tilt removed)"},
         {"Strehl ratio", g(r.peak.strehl, 4) + " at best focus"},
         {"diffraction focus", "z = " + g(r.diffraction_focus.z, 10) + ", Strehl ratio " +
                                   g(r.diffraction_focus.strehl, 4) + " (the highest)"},
         {"Airy radius", g(r.airy_radius_um, 4) + " um (0.61 lambda / NA)"},
         {"encircled energy", "50% and 80% within " + spread},
         {"MTF cutoff", g(r.cutoff, 6) + " cycles/mm (2 NA / lambda)"},
         {"FFT", "pupil " + std::to_string(r.sampling.fft_pupil) + " samples across, PSF " +
                     std::to_string(r.sampling.psf_size) + " x " + std::to_string(r.sampling.psf_size) + " at " +
                     g(r.psf.spacing_um, 4) + " um"}},
        out);
    print_zernike_text(r.zernike, "Noll", out);
    if (s.fringe)
        print_zernike_text(r.fringe, "Fringe", out);

    out << "\nMTF, cycles/mm\n";
    std::vector<TableRow> mtf{{"frequency", "tangential", "sagittal", "diffraction limit"}};
    const std::size_t m = r.mtf.size() - 1;
    for (std::size_t k = 0; k <= 10 && m > 0; ++k) {
        const MtfRow &row = r.mtf[k * m / 10]; // tenths of the cutoff, nearest below
        mtf.push_back({g(row.frequency, 5), g(row.tangential, 4), g(row.sagittal, 4), g(row.diffraction_limit, 4)});
    }
    print_aligned(mtf, out);

    out << "\nthrough focus (depth of focus n' lambda / NA^2 = " << g(r.depth_of_focus, 4) << ")\n";
    std::vector<TableRow> planes{{"z", "rms spot", "rms wavefront", "Strehl ratio"}};
    for (const FocusPlane &p : r.through_focus)
        planes.push_back({g(p.z, 10), g(p.rms_spot, 4), g(p.rms_wavefront, 4), g(p.strehl, 4)});
    print_aligned(planes, out);
}

// ---- The picture -------------------------------------------------------------------

// The page, drawn with what the run was: the element, the profile (six
// digits; the block to the last bit is in the text and JSON), the beam.
void draw_page(const Plugin &plugin, const Profile &profile, const ImageSettings &s, const FocusResult &f,
               const ImageResult &r, std::ostream &svg)
{
    const std::string title = plugin.evaluator_name() + ": image through a " +
                              element_words(s.element, s.options.trace.outside_index);
    std::string beam = beam_words(f, s.options);
    beam.replace(beam.size() - 3, 3, " \u00b5m"); // the wavelength's unit, for the page
    const std::string subtitle = "n0 " + format_with("%.6g", profile.n0) + ", coef " +
                                 list_text(profile.coef, ", ", "%.6g") + "\nbeam " + beam;
    write_image_svg(svg, make_image_figure(r, title, subtitle));
}

// The option that mends a refused sampling, and how.
std::string sampling_advice(const ImageSampling &s)
{
    if (s.limit == SamplingLimit::fft || s.smallest_grid == 0)
        return "image --aperture: ";
    return "image --pupil: ";
}

} // namespace

ExitCode run_image(const Plugin &plugin, const Profile &profile, const ImageSettings &settings, Format format,
                   std::ostream &out, std::ostream &err)
{
    const PluginField plugin_field(plugin.evaluator(), profile);
    FocusOptions options = settings.options;
    options.trace.keep_path = false;
    const FocusResult f = analyse_focus(plugin_field.field(), settings.element, options);
    warn_of_units("image", settings.colour, settings.options, err);
    if (const std::string why = why_object_missed(options, f); !why.empty()) {
        err << "grinprobe: error: image --object-distance: " << why << '\n';
        return ExitCode::usage;
    }
    // What the image stands on: a best focus, an aperture, a wavefront.
    const std::string why_none = !f.why_no_best_focus.empty() ? f.why_no_best_focus
                                 : !f.first.why_no_na.empty() ? f.first.why_no_na
                                                              : f.wavefront.why_none;
    if (!why_none.empty() || !std::isfinite(f.best_focus) || !(f.first.na > 0 && f.first.na < HUGE_VAL)) {
        err << "grinprobe: error: image: the beam has no image to make: "
            << (why_none.empty() ? "numerical aperture " + format_double(f.first.na) : why_none)
            << " (rays: " << ray_words(f) << "); focus shows what the element does\n";
        return ExitCode::failure;
    }

    const ImagePupil pupil = image_pupil_of(f, options);
    ImageOptions image;
    image.fringe = settings.fringe;
    image.threads = options.threads;
    const ImageResult r = analyse_image(pupil, image);
    if (!r.sampling.why_not.empty()) {
        err << "grinprobe: error: " << sampling_advice(r.sampling) << r.sampling.why_not << '\n';
        return ExitCode::usage;
    }
    const bool colour = !settings.colour.wavelengths.empty();
    const ImageColourRun colour_run = colour ? run_image_colour(plugin, settings, f, r, image) : ImageColourRun{};
    if (!colour_run.why_not.empty()) {
        err << "grinprobe: error: image --wavelengths: " << colour_run.why_not << '\n';
        return ExitCode::failure;
    }

    switch (format) {
    case Format::text:
        print_text(plugin, profile, settings, f, r, out);
        if (colour)
            print_image_colour_text(settings, colour_run, out);
        break;
    case Format::csv:
        print_mtf_csv(r, out);
        break;
    case Format::json: {
        Json doc = image_json(profile, settings, f, r);
        if (colour)
            put_image_colour_json(doc, settings, colour_run);
        if (has_object_figures(options))
            put_object_json(doc, options, f);
        write_json(out, doc);
        break;
    }
    }

    ExitCode code = ExitCode::ok;
    if (!f.failures.empty()) {
        err << "grinprobe: error: image: rays of the beam " << ray_words(f) << "; the figures leave them out\n";
        code = ExitCode::failure;
    }
    if (!settings.svg_path.empty()) {
        const auto draw = [&](std::ostream &svg) { draw_page(plugin, profile, settings, f, r, svg); };
        if (write_picture("image", settings.svg_path, format, draw, out, err) != ExitCode::ok)
            return ExitCode::failure;
    }
    return code;
}

} // namespace grin
