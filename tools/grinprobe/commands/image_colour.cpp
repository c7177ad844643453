// image_colour.cpp -- each wavelength's image and their polychromatic sum,
// for programs and for people.
#include "image_colour.h"

#include <cmath>

#include "command_output.h"
#include "figure_json.h"
#include "format.h"
#include "image_from_focus.h"
#include "plugin_field.h"
#include "table.h"

namespace grin {

namespace {

// The beam's pupil as image takes it, judged in the plane z instead of at
// its own best focus: each ray's wave against the sphere about the rays'
// centroid there (the through-focus planes' wavefront), its spot there.
ImagePupil pupil_in_plane(const FocusResult &f, const FocusOptions &options, const Element &element, double z)
{
    ImagePupil p = image_pupil_of(f, options, element);
    const double dz = z - f.best_focus;
    // Copied before p.wavefront_at is replaced further down. The new function calls this copy;
    // reading the member at that point would make it call itself.
    const auto about_best = p.wavefront_at;
    const std::vector<double> waves = about_best(dz);
    // Waves, pupil rays and traced beam rays are matched by index, so the three must keep the same
    // order. Unlit rays are skipped but hold their place.
    for (std::size_t i = 0; i < p.rays.size() && i < waves.size(); ++i) {
        if (!lit(p.rays[i]))
            continue;
        p.rays[i].waves = waves[i];
        const Vec3 a = point_at(f.beam[i], z);
        p.rays[i].spot_x = a.x;
        p.rays[i].spot_y = a.y;
    }
    p.reference_z = z;
    // Offsets are now counted from z instead of the beam's own best focus: with the best focus at
    // 4.0 and z at 4.1, a request for 0.05 asks the original for 0.15. The captures are by value
    // because p leaves this function with the lambda inside.
    p.wavefront_at = [about_best, dz](double further) { return about_best(dz + further); };
    return p;
}

// The polychromatic MTF at the share s of the highest cutoff: linear
// between the two computed frequencies about it (the last of them and 0
// at the cutoff itself), the limit alike.
MtfRow polychromatic_mtf_at(const PolychromaticImage &p, double s)
{
    const double nu = s * p.cutoff;
    std::size_t k = 0;
    // Stops at the last row whose frequency is not above nu, so the rows must ascend, and there
    // must be at least one. With rows at 0, 256 and 512, nu = 300 stops at 256 and t becomes 44 /
    // 256, about 0.17.
    while (k + 1 < p.mtf.size() && p.mtf[k + 1].frequency <= nu)
        ++k;
    const MtfRow &a = p.mtf[k];
    // Beyond the last computed row a zero row at the cutoff closes the table. With the last row at
    // 960 and the cutoff at 1000, nu = 980 gives half of the last row's contrast.
    const MtfRow b = k + 1 < p.mtf.size() ? p.mtf[k + 1] : MtfRow{p.cutoff, 0, 0, 0};
    // Written as a negation so that equal frequencies and NaN both leave here, before the division
    // by their difference.
    if (!(b.frequency > a.frequency))
        return {nu, a.tangential, a.sagittal, a.diffraction_limit};
    const double t = (nu - a.frequency) / (b.frequency - a.frequency);
    return {nu, a.tangential + t * (b.tangential - a.tangential), a.sagittal + t * (b.sagittal - a.sagittal),
            a.diffraction_limit + t * (b.diffraction_limit - a.diffraction_limit)};
}

// The comparisons are false for a NaN aperture, and the upper bound shuts out infinity, so what
// passes is a finite positive numerical aperture with a finite best focus.
bool has_image_of(const FocusResult &f) { return std::isfinite(f.best_focus) && f.first.na > 0 && f.first.na < HUGE_VAL; }

// One wavelength's image in the plane z.  Without --pupil its beam is
// traced again on the grid its wavefront needs, as the primary's is (a
// shorter wavelength may need a finer one; at most four tries).
ImageResult image_in_plane(const Plugin &plugin, const ImageSettings &settings, const Wavelength &w, FocusResult f,
                           FocusOptions at, double z, const ImageOptions &options)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ImagePupil pupil = pupil_in_plane(f, at, settings.element, z);
        const ImageSampling sampling = image_sampling(pupil, options);
        // More rays can cure only the rays and fit limits. Requiring a grid larger than the
        // present one makes each retrace go finer and ends the loop when there is nothing to gain.
        const bool finer = !settings.pupil_given && sampling.smallest_grid > at.pupil &&
                           (sampling.limit == SamplingLimit::rays || sampling.limit == SamplingLimit::fit);
        if (!finer)
            return analyse_image(pupil, options);
        FocusOptions trial = at;
        trial.pupil = sampling.smallest_grid;
        // The retrace uses this wavelength's own profile; the primary's would give the wrong index
        // and so the wrong wavefront.
        const PluginField field(plugin.evaluator(), w.profile);
        FocusResult finer_beam = analyse_focus(field.field(), settings.element, trial);
        // If the finer beam has no image, the result of the coarser one is returned, whose
        // sampling then tells the caller what was wrong.
        if (!has_image_of(finer_beam))
            return analyse_image(pupil, options);
        // Beam and options are replaced together, since pupil_in_plane reads both and they must
        // describe the same grid.
        f = finer_beam;
        at = trial;
    }
    // Reached after the fourth retrace: that beam is analysed as it is, without asking for a still
    // finer grid.
    return analyse_image(pupil_in_plane(f, at, settings.element, z), options);
}

} // namespace

ImageColourRun run_image_colour(const Plugin &plugin, const ImageSettings &settings, const FocusResult &primary,
                                const ImageResult &primary_image, const ImageOptions &options)
{
    const std::vector<Wavelength> &wavelengths = settings.colour.wavelengths;
    const std::size_t first = primary_wavelength(wavelengths);
    ImageColourRun run;
    FocusOptions focus_options = settings.options;
    focus_options.trace.keep_path = false;
    run.focus = run_colour(plugin, settings.element, focus_options, settings.colour, primary);
    std::vector<MonochromaticImage> images;
    for (std::size_t i = 0; i < wavelengths.size(); ++i) {
        if (i == first) {
            // The primary image is placed at its own index, without a second analysis, so that
            // images, wavelengths and focus results stay parallel.
            run.images.push_back(primary_image);
        } else {
            const FocusResult &f = run.focus.results[i];
            FocusOptions at = focus_options;
            // The run's options carry the primary wavelength; each other beam needs its own before
            // its wavefront can be counted in waves.
            at.wavelength_um = wavelengths[i].um;
            if (!has_image_of(f)) {
                run.why_not = "at " + format_double(wavelengths[i].um) + " um the beam has no image";
                return run;
            }
            // The plane passed is the primary's best focus, not this wavelength's, so the colour
            // error shows up as defocus in the image.
            run.images.push_back(image_in_plane(plugin, settings, wavelengths[i], f, at, primary.best_focus, options));
            if (!run.images.back().sampling.why_not.empty()) {
                run.why_not = "at " + format_double(wavelengths[i].um) + " um: " + run.images.back().sampling.why_not;
                // Lets run_image tell a grid the user can change, reported as a usage error, from
                // a beam without an image, reported as a failure. On either early return
                // run.images is shorter than the wavelength list, so the printers below must not
                // be called.
                run.sampling_refused = true;
                return run;
            }
        }
    }
    // A loop of its own because it stores pointers into run.images. Taken while that vector was
    // still growing, they could dangle after a reallocation.
    for (std::size_t i = 0; i < wavelengths.size(); ++i)
        images.push_back({wavelengths[i].weight, &run.images[i].transfer});
    run.polychromatic = polychromatic_image(images, first, options.encircled_points);
    return run;
}

void put_image_colour_json(Json &doc, const ImageSettings &settings, const ImageColourRun &run)
{
    const std::vector<Wavelength> &wavelengths = settings.colour.wavelengths;
    Json list = Json::array();
    // Indexes three parallel lists, which needs a run whose why_not is empty.
    for (std::size_t i = 0; i < wavelengths.size(); ++i) {
        const FocusResult &f = run.focus.results[i];
        const ImageResult &r = run.images[i];
        Json j{{"wavelength", wavelengths[i].um}, {"weight", wavelengths[i].weight}};
        put_profile(j, wavelengths[i].profile);
        put_or_reason(j, "efl", f.first.efl, f.first.why_none);
        put_or_reason(j, "paraxial_focus", f.first.paraxial_focus, f.first.why_none);
        put_or_reason(j, "best_focus", f.best_focus, f.why_no_best_focus);
        j["strehl"] = r.peak.strehl;
        j["cutoff"] = r.cutoff;
        j["airy_radius"] = r.airy_radius_um;
        // The radii of encircled energy can lie outside the computed window, so they go through
        // put_or_reason, while the Strehl ratio and the cutoff are written directly.
        put_or_reason(j, "radius_50", r.radius_50_um, "beyond the PSF window");
        put_or_reason(j, "radius_80", r.radius_80_um, "beyond the PSF window");
        list.push_back(j);
    }
    doc["wavelengths"] = list;
    doc["primary_wavelength"] = wavelengths[primary_wavelength(wavelengths)].um;
    put_axial_colour_json(doc, run.focus);
    const PolychromaticImage &p = run.polychromatic;
    Json mtf = Json::array();
    for (const MtfRow &row : p.mtf)
        mtf.push_back({{"frequency", row.frequency},
                       {"tangential", row.tangential},
                       {"sagittal", row.sagittal},
                       {"diffraction_limit", row.diffraction_limit}});
    Json energy = Json::array();
    for (const EncircledRow &row : p.encircled)
        energy.push_back({{"radius", row.radius_um}, {"fraction", row.fraction}});
    Json poly{{"strehl", p.strehl}, {"mtf", mtf}, {"encircled_energy", energy}};
    put_or_reason(poly, "radius_50", p.radius_50_um, "beyond the PSF window");
    put_or_reason(poly, "radius_80", p.radius_80_um, "beyond the PSF window");
    doc["polychromatic"] = poly;
}

namespace {

std::string g(double v, int digits)
{
    return std::isfinite(v) ? format_with(("%." + std::to_string(digits) + "g").c_str(), v) : "none";
}

} // namespace

void print_image_colour_text(const ImageSettings &settings, const ImageColourRun &run, std::ostream &out)
{
    const std::vector<Wavelength> &wavelengths = settings.colour.wavelengths;
    out << "\nat each wavelength (the figures above are at " +
               format_double(wavelengths[primary_wavelength(wavelengths)].um) + " um, the middle one)\n";
    std::vector<TableRow> rows{{"wavelength um", "weight", "n0", "efl", "best focus z", "Strehl in plane",
                                "cutoff cycles/mm", "50% radius um"}};
    for (std::size_t i = 0; i < wavelengths.size(); ++i) {
        const FocusResult &f = run.focus.results[i];
        const ImageResult &r = run.images[i];
        // The focus figures are each wavelength's own, but the Strehl ratio, cutoff and radius
        // were computed in the common plane, so a row can show a good focus beside a low Strehl
        // ratio.
        rows.push_back({format_double(wavelengths[i].um), format_double(wavelengths[i].weight),
                        format_double(wavelengths[i].profile.n0), g(f.first.efl, 10), g(f.best_focus, 10),
                        g(r.peak.strehl, 4), g(r.cutoff, 6), g(r.radius_50_um, 4)});
    }
    print_aligned(rows, out);
    const PolychromaticImage &p = run.polychromatic;
    out << '\n';
    print_aligned({{"image plane", "z = " + g(run.focus.results[primary_wavelength(wavelengths)].best_focus, 10) +
                                       ", the middle wavelength's best focus: each wavelength judged there"},
                   {"axial colour", "paraxial focus " + g(run.focus.paraxial.colour, 10) + ", best focus " +
                                        g(run.focus.best_focus.colour, 10) + " (longest less shortest)"},
                   {"polychromatic", "Strehl ratio " + g(p.strehl, 4) + ", 50% and 80% of the light within " +
                                         g(p.radius_50_um, 4) + " and " + g(p.radius_80_um, 4) +
                                         " um (each wavelength of unit energy, weighted)"}},
                  out);
    out << "\npolychromatic MTF at tenths of the highest cutoff, cycles/mm (" << p.mtf.size()
        << " frequencies computed, linear between them)\n";
    std::vector<TableRow> mtf{{"frequency", "tangential", "sagittal", "diffraction limit"}};
    // Eleven rows from 0 to the cutoff. With fewer than two computed rows there is nothing to
    // interpolate between, and only the heading is printed.
    for (int tenths = 0; tenths <= 10 && p.mtf.size() > 1; ++tenths) {
        const MtfRow row = polychromatic_mtf_at(p, tenths / 10.0);
        mtf.push_back({g(row.frequency, 5), g(row.tangential, 4), g(row.sagittal, 4), g(row.diffraction_limit, 4)});
    }
    print_aligned(mtf, out);
}

} // namespace grin
