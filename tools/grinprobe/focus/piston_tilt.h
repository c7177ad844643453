// piston_tilt.h -- what a reference takes off before a beam is judged: the
// plane that fits its wavefront best (piston and tilt, which move the image
// point but do not blur it) and the centroid of its rays in an image plane.
#ifndef GRINPROBE_PISTON_TILT_H
#define GRINPROBE_PISTON_TILT_H

#include <vector>

#include "focus.h"

namespace grin {

// A wavefront needs this many finite samples before piston and tilt can be
// taken off and something judged: the plane a + b x + c y has three
// unknowns, so three samples not on one line fix it and leave a residual of
// exactly zero whatever the wavefront; a fourth is the first that can show
// an error.
inline constexpr int least_samples_beyond_plane = 4;

// opd less the plane a + b x + c y fitted by least squares to its finite
// entries at their pupil points (x, y); NaN entries stay NaN; all NaN when
// fewer than least_samples_beyond_plane are finite.
std::vector<double> remove_piston_tilt(const std::vector<PupilPoint> &pupil, const std::vector<double> &opd);

// The mean of the points where the rays that reach the image cross the
// plane z; x and y NaN when no ray reaches it.  Its z is the mean of the
// points' z, each exactly z: z to a rounding of the sum, which focus's
// reference sphere has always been centred on (a caller that needs the
// plane itself sets it).
Vec3 centroid_at(const std::vector<RayTrace> &traces, double z);

} // namespace grin

#endif
