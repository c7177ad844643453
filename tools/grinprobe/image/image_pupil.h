// image_pupil.h -- what the image numerics take: a beam's rays at the cell
// centres of a pupil grid, each with its wavefront, its direction in image
// space and where it crosses the reference plane.  Plain data; focus's beam
// fills it, a test can make it up.
#ifndef GRINPROBE_IMAGE_PUPIL_H
#define GRINPROBE_IMAGE_PUPIL_H

#include <cmath>
#include <functional>
#include <vector>

#include "vec3.h"

namespace grin {

struct PupilRay {
    // The entrance-pupil position over the beam's semi-diameter: a cell
    // centre x_i = -1 + (2i+1)/grid of the grid, in the unit disc.
    double x = 0, y = 0;
    // The wavefront against the reference sphere, in waves, positive
    // where it leads; NaN for a ray that did not reach the image.
    double waves = std::nan("");
    Vec3 direction{0, 0, 1}; // unit, in image space (travelling towards +z)
    // Where the ray crosses the reference plane, in the element's units
    // (millimetres).
    double spot_x = 0, spot_y = 0;
};

struct ImagePupil {
    int grid = 0; // the rays sample a grid x grid over the disc
    std::vector<PupilRay> rays;
    double wavelength_um = 0.5876;
    double image_index = 1; // n' of the medium the image is in
    double na = 0;          // n' sin U' of the marginal ray
    double reference_z = 0; // the plane of the reference point (the best focus)
    // Planes before these cut the element, or lie before the exit pupil
    // (where the image-space beam is only its continuation backwards).
    double element_back_z = -HUGE_VAL, exit_pupil_z = -HUGE_VAL;
    // Where the chief ray (through the entrance pupil's centre) crosses
    // the reference plane, from the reference point, in mm.
    double chief_x = 0, chief_y = 0;
    // The beam is symmetric about the axis: the PSF takes the pupil in the
    // exit rays' direction sines (sine_pupil.h).  The reference sphere
    // they are taken at: its centre's x and y and its radius (0: the
    // rays' own directions).
    bool on_axis = false;
    double reference_x = 0, reference_y = 0, reference_radius = 0;
    // The wavefront (one value per ray, in waves) that images the plane dz
    // further on, against the sphere about the rays' centroid there; the
    // rays' own waves at dz = 0.  Empty: through_focus.h adds each ray's
    // n' s.d / lambda instead.  Whatever it refers to must outlive the
    // pupil's use.
    std::function<std::vector<double>(double dz)> wavefront_at;
};

// Whether the ray reached the image.
inline bool lit(const PupilRay &ray) { return std::isfinite(ray.waves); }

} // namespace grin

#endif
