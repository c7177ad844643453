// image_from_focus.h -- focus's beam handed to the image numerics: each ray
// of the pupil grid with its wavefront against the reference sphere, its
// direction and its point in the best-focus plane.
//
// The one place that knows how focus keeps its beam: when focus gives
// each ray's wavefront itself, only this changes.
#ifndef GRINPROBE_IMAGE_FROM_FOCUS_H
#define GRINPROBE_IMAGE_FROM_FOCUS_H

#include "focus.h"
#include "image_pupil.h"

namespace grin {

// The beam of `result` (traced for `element` with `options`) as an
// ImagePupil, referred to the best focus: the reference point is the
// beam's centroid in that plane; the reference sphere is centred there
// and passes through the point the beam is centred on (the ball's centre
// or the lens's front vertex); each ray's optical path runs from the
// plane wavefront through that point to where the ray meets the sphere on
// the pupil's side.  W = (mean path - path) / lambda: positive where the
// wavefront leads.  Lengths are millimetres.
ImagePupil image_pupil_of(const FocusResult &result, const Element &element, const FocusOptions &options);

} // namespace grin

#endif
