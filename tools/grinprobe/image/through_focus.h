// through_focus.h -- the beam at planes before and beyond the reference:
// its spot, its wavefront and the Strehl ratio there.
//
// The wavefront that images the plane dz beyond the reference is the
// pupil's own wavefront_at(dz) where it has one: against the sphere about
// the rays' centroid in that plane, the exact path to it.  Without one, a
// ray of unit direction s adds n' s.d / lambda to the phase of the field
// at the reference point plus d (the Debye integral, which drops the
// (d x s)^2 / 2R the exact path adds):
//   W_dz = W - (n' / lambda) s.d,   d = dz (m_x, m_y, 1),
// with m the rays' mean slope (dx/dz, dy/dz): the reference point follows
// the rays' centroid.  Each ray moves to spot + dz (s_x, s_y) / s_z.  The
// depth of focus is n' lambda / NA^2: at dz = n' lambda / (2 NA^2) a
// perfect beam has a quarter wave of defocus (Rayleigh's limit).
#ifndef GRINPROBE_THROUGH_FOCUS_H
#define GRINPROBE_THROUGH_FOCUS_H

#include <vector>

#include "image_pupil.h"
#include "zernike.h"

namespace grin {

// n' lambda / NA^2, in millimetres.
double depth_of_focus(const ImagePupil &pupil);

// W_dz at each ray (NaN where it did not reach the image); dz in mm.  The
// Debye phase also stands in where wavefront_at leaves a ray that reached
// the image without a value.
std::vector<double> wavefront_at(const ImagePupil &pupil, double dz);

// The RMS distance of the rays from their centroid in the plane dz
// beyond the reference, in mm.
double rms_spot_at(const ImagePupil &pupil, double dz);

// The wavefront's RMS and peak to valley with its piston and tilt taken
// off, in waves: those of `fit`, its Noll fit over the rays that reached
// the image (Z1 to Z3), so that the terms and the RMS describe one map,
//   rms^2 = sum_{j=4..37} c_j^2 + residual_rms^2
// (the fitted sum's RMS over the disc, whose terms are orthonormal there,
// and what the fit leaves at the rays); the peak to valley that of
// W - c1 Z1 - c2 Z2 - c3 Z3 over those rays.
struct WavefrontError {
    double rms, pv;
};
WavefrontError wavefront_error(const ImagePupil &pupil, const std::vector<double> &waves, const ZernikeFit &fit);
// The same, the fit made here.
WavefrontError wavefront_error(const ImagePupil &pupil, const std::vector<double> &waves);

} // namespace grin

#endif
