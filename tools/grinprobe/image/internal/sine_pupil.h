// sine_pupil.h -- the pupil in the exit rays' direction sines: where each
// point of it comes from in the entrance pupil, and its amplitude.
//
// In the scalar Debye integral (unpolarised light) the field near focus
// is a sum over the directions s of the rays towards the reference point,
//   E(d) ~ int a(s) exp(2 pi i W) exp(2 pi i (n' / lambda) s.d) dOmega,
// uniform in the sines (s_x, s_y), the FFT's pupil u = -n' s_xy / NA'.
// Energy conservation fixes the amplitude: the light through the entrance
// pupil's area dA (uniform) goes into dOmega = ds_x ds_y / s_z, so over
// du the integrand weighs
//   a(u) = sqrt(J / s_z),   J = dA / du = rho drho / (u du)
// (constant factors dropped: the Strehl ratio and the encircled energy are
// normalised).  A beam on the axis maps radius to radius: u(rho) is the
// least-squares fit rho (c0 + c1 rho^2 + c2 rho^4 + c3 rho^6) of the rays'
// sines (of the direction from where each ray meets the reference sphere
// to the reference point), scaled so that the rim rho = 1 is u = 1: NA'
// is the sine there, n' sin U' at the reference sphere, which differs
// from the marginal ray's own by the angle its transverse aberration
// makes at the sphere (0.6% on a glass ball at f/2.9).  A beam that obeys the sine condition
// (u = rho) at low NA has a = 1 + O(NA^2): the pupil uniform in the
// entrance pupil, as before.  A tilted beam's pupil in sines is not a disc
// about the axis; it keeps that uniform pupil (u = rho, a = 1).
#ifndef GRINPROBE_SINE_PUPIL_H
#define GRINPROBE_SINE_PUPIL_H

#include "image_pupil.h"

namespace grin {

class SinePupil {
public:
    explicit SinePupil(const ImagePupil &pupil);

    double na() const { return na_; } // NA', of the rim u = 1
    bool remapped() const { return remapped_; }

    struct Point {
        double x, y;      // in the entrance pupil, over its radius
        double amplitude; // a(u)
    };
    // The entrance point and amplitude of the pupil point u.
    Point at(double ux, double uy) const;

private:
    double radius_at(double u) const; // rho(u), by Newton's method on the fit
    bool remapped_ = false;
    double na_ = 0, index_ = 1;
    double c_[4] = {1, 0, 0, 0}; // u(rho) = rho (c0 + c1 rho^2 + c2 rho^4 + c3 rho^6)
};

} // namespace grin

#endif
