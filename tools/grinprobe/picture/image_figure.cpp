// image_figure.cpp -- what the image page shows, from the figures of a run.
#include "image_figure.h"

#include <algorithm>
#include <cmath>

#include "focus_figure.h"
#include "format.h"

namespace grin {

namespace {

// The PSF within half-width w of the reference point, w the larger of 4
// Airy radii and 2.5 times the radius holding 80% of the energy (the
// whole window when that is more).
SampledGrid psf_crop(const ImageResult &r)
{
    const Psf &psf = r.psf;
    SampledGrid g;
    // Written as a negated comparison so that a NaN spacing also ends here; the grid returned then
    // has no columns, rows or values.
    if (psf.size < 1 || !(psf.spacing_um > 0))
        return g;
    const double h = psf.spacing_um;
    double w = 4 * r.airy_radius_um;
    // A radius that is not finite leaves the Airy width alone; an infinite one would otherwise
    // reach the cast to int below.
    if (std::isfinite(r.radius_80_um))
        w = std::max(w, 2.5 * r.radius_80_um);
    const int middle = psf.size / 2;
    // k counts cells on each side of the middle one: w = 3.2 and h = 0.5 give ceil(6.4) = 7, so 15
    // columns. The upper limit takes the shorter side, because an even size has one cell fewer
    // after the middle: 127 for a size of 256.
    const int k = std::clamp(static_cast<int>(std::ceil(w / h)), 1, std::min(middle, psf.size - 1 - middle));
    g.columns = g.rows = 2 * k + 1;
    // The limits are cell edges, half a cell beyond the outermost centres, which puts the middle
    // cell's centre at 0. With k = 7 and h = 0.5 they are -3.75 and 3.75.
    g.x_min = g.y_min = -(k + 0.5) * h;
    g.x_max = g.y_max = (k + 0.5) * h;
    for (int j = middle - k; j <= middle + k; ++j)
        for (int i = middle - k; i <= middle + k; ++i)
            g.values.push_back(psf.intensity[std::size_t(j) * std::size_t(psf.size) + std::size_t(i)]);
    return g;
}

std::string figures_line(const ImageResult &r)
{
    // Best focus is taken as the middle plane, so through_focus has to be centred on it: index 2
    // of five. Without planes the diffraction focus stands in.
    const FocusPlane &best = r.through_focus.empty() ? r.diffraction_focus
                                                     : r.through_focus[r.through_focus.size() / 2];
    std::string s = "Strehl ratio " + format_with("%.4g", r.peak.strehl) + " at best focus z = " +
                    format_with("%.8g", best.z) + ", " + format_with("%.4g", r.diffraction_focus.strehl) +
                    " at the diffraction focus z = " + format_with("%.8g", r.diffraction_focus.z) +
                    "\nRMS wavefront " + format_with("%.3g", r.wavefront.rms) + " waves at best focus";
    if (std::isfinite(r.radius_50_um) && std::isfinite(r.radius_80_um))
        s += ";  50% and 80% of the energy within " + format_with("%.3g", r.radius_50_um) + " and " +
             format_with("%.3g", r.radius_80_um) + " \u00b5m";
    return s;
}

} // namespace

ImageFigure make_image_figure(const ImageResult &r, const std::string &title, const std::string &subtitle)
{
    ImageFigure f;
    f.title = title;
    // figures_line returns two lines itself; the newline is added only after a subtitle that has
    // text, so an empty one leaves no blank first line.
    f.subtitle = (subtitle.empty() ? "" : subtitle + "\n") + figures_line(r);

    f.psf = psf_crop(r);
    f.airy_radius_um = r.airy_radius_um;
    f.psf_note = "Strehl ratio " + format_with("%.4g", r.peak.strehl);

    for (const MtfRow &row : r.mtf) {
        f.mtf_tangential.push_back({row.frequency, row.tangential});
        f.mtf_sagittal.push_back({row.frequency, row.sagittal});
        f.mtf_limit.push_back({row.frequency, row.diffraction_limit});
    }

    const ZernikeFit &z = r.zernike;
    f.zernike_title = "Zernike terms (Noll), each its RMS in waves";
    f.zernike_note = "grey: piston and tilt, which move the image;  what the 37 terms leave: " +
                     format_with("%.2g", z.residual_rms) + " waves RMS";
    // The last field greys the terms of radial order 0 and 1, the piston and tilt of the note;
    // defocus, with n = 2, keeps its colour.
    for (std::size_t k = 0; k < z.terms.size() && k < z.waves.size(); ++k)
        f.zernike.push_back({std::to_string(z.terms[k].j) + " " + zernike_name(z.terms[k].n, z.terms[k].m),
                             z.waves[k], z.terms[k].n <= 1});

    for (const FocusPlane &p : r.through_focus) {
        f.strehl.push_back({p.z, p.strehl});
        f.rms_wavefront.push_back({p.z, p.rms_wavefront});
        // Millimetres to micrometres: 0.0025 becomes 2.5.
        f.rms_spot_um.push_back({p.z, 1e3 * p.rms_spot});
    }
    // The same middle plane as in figures_line; change both together, or the mark and the headline
    // will disagree.
    if (!r.through_focus.empty())
        f.focus_marks.push_back({"best focus", r.through_focus[r.through_focus.size() / 2].z});
    f.focus_marks.push_back({"diffraction focus", r.diffraction_focus.z});
    f.strehl_peak = {r.diffraction_focus.z, r.diffraction_focus.strehl};
    return f;
}

// The MTF rows are appended, so a second call on the same figure would double the curves, while
// the focal shift is replaced.
void add_colour_panels(ImageFigure &f, const std::vector<Wavelength> &wavelengths,
                       const std::vector<FocusResult> &focus_results, const PolychromaticImage &polychromatic)
{
    for (const MtfRow &row : polychromatic.mtf) {
        f.poly_mtf_tangential.push_back({row.frequency, row.tangential});
        f.poly_mtf_sagittal.push_back({row.frequency, row.sagittal});
        f.poly_mtf_limit.push_back({row.frequency, row.diffraction_limit});
    }
    f.colour = focal_shift(wavelengths, focus_results);
}

} // namespace grin
