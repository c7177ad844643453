// field_image.cpp -- each field's pupil about its image point in one plane,
// and the plane of least summed RMS wavefront (field_image.h).
#include "field_image.h"

#include <algorithm>
#include <cmath>

#include "focus_rays.h"
#include "image_from_focus.h"
#include "through_focus.h"

namespace grin {

// Takes the pupil that image_pupil_of builds at the beam's own best focus and re-refers it to the
// plane z: wavefront, spot points, reference point and chief ray all move together, so later
// defocus counts from z.
ImagePupil pupil_at_plane(const FocusResult &r, const FocusOptions &o, const Element &element, double z)
{
    ImagePupil p = image_pupil_of(r, o, element);
    const double dz0 = z - r.best_focus;
    // At the best focus itself the stored OPD is used as it stands; elsewhere the pupil's own
    // wavefront_at supplies it for the shift dz0.
    const std::vector<double> waves = dz0 == 0 ? r.pupil_wavefront.opd : p.wavefront_at(dz0);
    const Vec3 centre = focusing::centroid_at(r.beam, z);
    for (std::size_t i = 0; i < p.rays.size(); ++i) {
        PupilRay &ray = p.rays[i];
        // Unlit rays keep what image_pupil_of gave them; the index i must still run over them,
        // since rays, waves and r.beam are matched by position.
        if (!lit(ray))
            continue;
        ray.waves = waves[i];
        const Vec3 a = point_at(r.beam[i], z);
        ray.spot_x = a.x;
        ray.spot_y = a.y;
    }
    p.reference_z = z;
    p.reference_x = centre.x;
    p.reference_y = centre.y;
    p.on_axis = false; // the uniform pupil (field_image.h)
    // The chief ray's offset is taken from the centroid, and stays zero when that ray did not
    // reach the image.
    p.chief_x = p.chief_y = 0;
    if (reaches_image(r.chief)) {
        const Vec3 chief = point_at(r.chief, z);
        p.chief_x = chief.x - centre.x;
        p.chief_y = chief.y - centre.y;
    }
    // The old function is copied before it is replaced, and shifts add: with z 0.02 past best
    // focus, a call with dz = 0.01 asks it for 0.03.
    const auto about_best = p.wavefront_at;
    p.wavefront_at = [about_best, dz0, waves](double dz) { return dz == 0 ? waves : about_best(dz0 + dz); };
    return p;
}

double rms_wavefront_at(const FocusResult &r, const FocusOptions &o, const Element &element, double z)
{
    const ImagePupil p = pupil_at_plane(r, o, element, z);
    std::vector<double> waves;
    for (const PupilRay &ray : p.rays)
        waves.push_back(ray.waves);
    return wavefront_error(p, waves).rms;
}

double least_wavefront_plane(const std::vector<FieldBeam> &beams, const Element &element)
{
    double lo = HUGE_VAL, hi = -HUGE_VAL, depth = 0;
    for (const FieldBeam &b : beams) {
        std::string why;
        // The second argument is only the origin the slopes are measured from; the plane found
        // does not depend on it beyond rounding.
        const double z = focusing::least_rms_plane(b.result->beam, b.result->best_focus, why);
        if (std::isfinite(z)) {
            lo = std::min(lo, z);
            hi = std::max(hi, z);
        }
        const double na = b.result->first.na, n = b.result->outside_index;
        // Micrometres to millimetres by 1e-3: n = 1, 0.5 um and NA 0.1 give 0.05, so the bracket
        // grows by 0.2 at each end.
        depth = std::max(depth, n * b.options.wavelength_um * 1e-3 / (na * na));
    }
    // Still inverted when no beam gave a finite plane, or there are no beams.
    if (!(lo <= hi))
        return std::nan("");
    lo -= 4 * depth;
    hi += 4 * depth;
    const auto sum = [&](double z) {
        double s = 0;
        for (const FieldBeam &b : beams)
            s += rms_wavefront_at(*b.result, b.options, element, z);
        return s;
    };
    // Golden section: keep the inner point of least sum, shrink by 0.618.
    const double g = (3 - std::sqrt(5.0)) / 2;
    double a = lo + g * (hi - lo), b = hi - g * (hi - lo);
    double fa = sum(a), fb = sum(b);
    // Each step reuses one inner sum and computes one new, which matters as a sum rebuilds every
    // field's pupil. From [0, 1] with points 0.382 and 0.618, keeping the left leaves [0, 0.618],
    // and 0.382 becomes its right point.
    for (int k = 0; k < 80 && hi - lo > 1e-12 * (std::fabs(lo) + std::fabs(hi)); ++k) {
        if (fa <= fb) {
            hi = b;
            b = a;
            fb = fa;
            a = lo + g * (hi - lo);
            fa = sum(a);
        } else {
            lo = a;
            a = b;
            fa = fb;
            b = hi - g * (hi - lo);
            fb = sum(b);
        }
    }
    return fa <= fb ? a : b;
}

std::vector<FieldImage> field_images(const std::vector<FieldBeam> &beams, const Element &element, double z,
                                     const ImageOptions &options)
{
    std::vector<FieldImage> out;
    for (const FieldBeam &b : beams) {
        FieldImage f;
        f.field_deg = b.options.field_deg;
        std::string why;
        // The field's own smallest-spot plane, reported beside the image, which is analysed in the
        // shared plane z.
        f.best_focus_z = focusing::least_rms_plane(b.result->beam, b.result->best_focus, why);
        f.best_focus_y = std::isfinite(f.best_focus_z) ? focusing::centroid_at(b.result->beam, f.best_focus_z).y
                                                       : std::nan("");
        const ImagePupil p = pupil_at_plane(*b.result, b.options, element, z);
        f.image_x = p.reference_x;
        f.image_y = p.reference_y;
        f.image = analyse_image(p, options);
        out.push_back(f);
    }
    return out;
}

} // namespace grin
