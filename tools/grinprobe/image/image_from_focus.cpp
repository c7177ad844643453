// image_from_focus.cpp -- focus's pupil wavefront, ray by ray.
#include "image_from_focus.h"

namespace grin {

// Copies a traced beam into the plain pupil the image numerics take, then attaches a callback that
// works out the wavefront for other planes from the same trace. Rays and wavefront values pair by
// index, so both must keep the beam's order.
ImagePupil image_pupil_of(const FocusResult &r, const FocusOptions &o, const Element &element)
{
    const PupilWavefront &w = r.pupil_wavefront;
    ImagePupil p;
    p.grid = o.pupil;
    p.wavelength_um = o.wavelength_um;
    p.image_index = r.outside_index;
    p.na = r.first.na;
    p.reference_z = r.best_focus;
    p.element_back_z = bounds(element).z_max;
    // Otherwise the default -HUGE_VAL stays, and no plane counts as before the exit pupil.
    if (r.pupil_wavefront.exit_pupil.why_none.empty())
        p.exit_pupil_z = r.pupil_wavefront.exit_pupil.z;
    p.on_axis = o.field_deg == 0;
    p.reference_x = r.pupil_wavefront.sphere.centre.x;
    p.reference_y = r.pupil_wavefront.sphere.centre.y;
    p.reference_radius = r.pupil_wavefront.sphere.radius;
    if (reaches_image(r.chief)) {
        // Relative to the sphere's centre, unlike spot_x below: 0.012 against 0.010 gives 0.002
        // mm.
        const Vec3 chief = point_at(r.chief, r.best_focus), &image = r.pupil_wavefront.sphere.centre;
        p.chief_x = chief.x - image.x;
        p.chief_y = chief.y - image.y;
    }
    for (std::size_t i = 0; i < r.beam.size() && i < w.opd.size(); ++i) {
        const RayTrace &t = r.beam[i];
        PupilRay ray;
        ray.x = w.normalised[i].x;
        ray.y = w.normalised[i].y;
        // A lost ray keeps its NaN waves but is still pushed, holding its index.
        if (reaches_image(t)) {
            ray.waves = w.opd[i];
            ray.direction = normalized(t.direction);
            const Vec3 a = point_at(t, r.best_focus);
            ray.spot_x = a.x;
            ray.spot_y = a.y;
        }
        p.rays.push_back(ray);
    }
    // Planes either side: focus's OPD about the rays' centroid there; the
    // best-focus plane's is the pupil wavefront's own.
    p.wavefront_at = [&r](double dz) {
        // With 25 planes, k = 12 gives exactly 0 and lands here.
        if (dz == 0)
            return r.pupil_wavefront.opd;
        const double z = r.best_focus + dz;
        Vec3 centroid{0, 0, z};
        int lit = 0;
        for (const RayTrace &t : r.beam)
            if (reaches_image(t)) {
                const Vec3 a = point_at(t, z);
                centroid.x += a.x;
                centroid.y += a.y;
                ++lit;
            }
        // Divides by arriving rays only: x of 0.01 and 0.03 plus one lost ray gives 0.02.
        centroid.x /= lit;
        centroid.y /= lit;
        return opd_about(r, centroid);
    };
    return p;
}

} // namespace grin
