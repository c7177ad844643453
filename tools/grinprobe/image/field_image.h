// field_image.h -- image's figures for several fields in one image plane.
//
// Each field's beam (focus.h, traced on the grid its image takes) is
// judged about its image point in the common plane z: the centroid of its
// rays there.  Its wavefront is focus's OPD against the sphere about that
// point through the exit pupil's centre (opd_about), the map its Zernike
// terms are fitted to; Strehl ratio and MTF follow from it (image.h).
// Every field takes the pupil uniform over the entrance pupil: the pupil in
// direction sines (sine_pupil.h) is for a beam on the axis judged at its
// own best focus only.
//
// The common plane, unless given, is the one where the sum over the fields
// of their RMS wavefront is least.  Each RMS is the square root of a
// quadratic in z near focus, so the sum is convex there: a golden-section
// search over the span of the fields' own best foci (widened by four
// depths of focus each way) finds it.
#ifndef GRINPROBE_FIELD_IMAGE_H
#define GRINPROBE_FIELD_IMAGE_H

#include <string>
#include <vector>

#include "element.h"
#include "focus.h"
#include "image.h"

namespace grin {

// A field's beam with what it was traced with.
struct FieldBeam {
    const FocusResult *result;
    FocusOptions options;
};

struct FieldImage {
    double field_deg = 0;
    double best_focus_y = 0, best_focus_z = 0; // its own least RMS spot (y of its centroid there)
    double image_x = 0, image_y = 0;           // the image point in the plane: the rays' centroid
    ImageResult image;                         // about that point
};

// The beam's pupil referred to its centroid in the plane z.
ImagePupil pupil_at_plane(const FocusResult &r, const FocusOptions &o, const Element &element, double z);

// The RMS wavefront (waves) of the beam about its centroid in the plane z.
double rms_wavefront_at(const FocusResult &r, const FocusOptions &o, const Element &element, double z);

// The plane where the fields' RMS wavefronts sum least.
double least_wavefront_plane(const std::vector<FieldBeam> &beams, const Element &element);

// Each field's figures in the plane z.
std::vector<FieldImage> field_images(const std::vector<FieldBeam> &beams, const Element &element, double z,
                                     const ImageOptions &options);

} // namespace grin

#endif
