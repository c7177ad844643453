// image_from_focus.h -- focus's beam handed to the image numerics: each ray
// of the pupil grid with its wavefront against focus's reference sphere,
// its direction and its point in the best-focus plane.
#ifndef GRINPROBE_IMAGE_FROM_FOCUS_H
#define GRINPROBE_IMAGE_FROM_FOCUS_H

#include "focus.h"
#include "image_pupil.h"

namespace grin {

// The beam of `result` (traced with `options`) as an ImagePupil referred
// to the best focus: focus's OPD of each pupil point (against the sphere
// about the image point through the exit pupil's centre, positive where
// the wavefront leads), its exit direction and where it crosses the
// best-focus plane; the planes either side through focus's opd_about.
// The pupil refers to `result`, which must outlive it.  Lengths are
// millimetres.
ImagePupil image_pupil_of(const FocusResult &result, const FocusOptions &options, const Element &element);

} // namespace grin

#endif
