// focus.h -- what an element does to a beam, in the conventions of lens
// design: first-order figures, the longitudinal spherical aberration, the
// best focus, the spot and the wavefront.
//
// The element sits on the z axis (a ball's centre on it) in a medium of
// index N = trace.outside_index; light travels towards +z.  The entrance
// beam is a circular bundle of parallel rays of semi-diameter A, across
// the rays, centred on the ray through the ball's centre or the lens's
// front vertex, tilted by the field angle about the x axis (direction
// (0, sin a, cos a), as for a fan in trace).  That circle is the stop and
// the entrance pupil.
//
// Conventions (the help and the manual say the same):
//   power       Phi = N k, k = lim -(dy/dz) / h over rays entering parallel
//               to the axis at height h: the paraxial limit (paraxial_limit.h,
//               at heights 2^-11 .. 2^-5 of the element's radius or
//               semi-diameter, traced to 1e-13 rad);
//   efl         1 / Phi; image_focal_length N / Phi, from the back
//               principal plane to the back focal point (the same where N = 1);
//   bfl         back vertex to back focal point, along +z;
//   ffl         front focal point to front vertex, along +z: positive when
//               the front focal point lies in front of the element;
//   f_number    |efl| / (2 A), over the entrance pupil's diameter (its
//               magnitude for a diverging element, as designers quote it);
//               image_f_number |image_focal_length| / (2 A), the f-number
//               in the image medium (the same where N = 1);
//   na          N sin U', U' the angle with the axis of the marginal ray
//               (height A) after the element; working_f_number 1 / (2 na);
//   exit pupil  the paraxial image of the entrance pupil through the element
//               (a ball's centre for a ball about its profile's centre);
//   reference   the sphere centred on the image point (the centroid of the
//   sphere      beam in the best-focus plane) through the exit pupil's centre;
//   OPD         (W_chief - W) / wavelength, W the optical path from the plane
//               across the beam through the entrance pupil's centre to the
//               reference sphere, met on the exit pupil's side (a ray
//               extended backwards where it left beyond it): positive where
//               the wavefront leads the reference sphere; lengths are taken
//               as millimetres;
//   pupil grid  the cell centres of N x N cells over the square about the
//               entrance pupil, those within its circle.
// The tracer knows nothing of command lines; neither does this.
#ifndef GRINPROBE_FOCUS_H
#define GRINPROBE_FOCUS_H

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "conjugates.h"
#include "trace.h"

namespace grin {

// The paraxial rays' tolerance, and the accuracy the first-order figures
// are stated to: relative, lengths relative to the focal length.  A limit
// is taken only when its two extrapolations agree within a tenth of that.
inline constexpr double paraxial_tolerance = 1e-13;
inline constexpr double first_order_accuracy = 1e-9;

// The beam's rays are traced to 1e-12 rad unless told otherwise: its
// figures are then right to about 1e-8 of themselves.
inline TraceOptions focus_trace_options()
{
    TraceOptions t;
    t.tolerance = 1e-12;
    return t;
}

struct FocusOptions {
    double aperture = 0;           // the entrance beam's semi-diameter; 0 = default_aperture
    int pupil = 21;                // the pupil grid is pupil x pupil cells
    double field_deg = 0;          // tilt of the beam about the x axis
    double wavelength_um = 0.5876; // for the wavefront, lengths taken as millimetres
    int lsa_heights = 11;          // meridional rays from A/m up to A
    int fan = 21;                  // meridional rays of the beam, -A to A, for the ray fan
    TraceOptions trace = focus_trace_options(); // step, outside index; keep_path for the fan only
    unsigned threads = 0;          // 0 = every core
    // A point object on the axis this far in front of the first vertex
    // (conjugates.h); infinite: the parallel beam.
    double object_distance = HUGE_VAL;
    Stop stop{};                   // the entrance pupil is its image
};

// 0.9 of the ball's radius or the lens's semi-diameter.
double default_aperture(const Element &element);

// The largest aperture the element can take: its radius or semi-diameter.
double max_aperture(const Element &element);

// Empty when the options suit the element (0 < A <= max_aperture,
// min_pupil <= pupil <= max_pupil, 0 < wavelength, a field angle
// why_invalid_tilt takes, lsa_heights and fan at least 1); otherwise why
// not, naming the value.
// A grid of 1 x 1 holds one ray and 2 x 2 four at one height: neither
// defines a spot, a best focus or a wavefront.
inline constexpr int min_pupil = 3;
inline constexpr int max_pupil = 1000;
Invalid why_invalid(const FocusOptions &options, const Element &element);

// The cell centres of the pupil grid: x_i = -A + (2i + 1) A/n, i = 0..n-1,
// in both directions, kept where x^2 + y^2 <= A^2; row by row, y outer.
struct PupilPoint {
    double x, y;
};
std::vector<PupilPoint> pupil_grid(double aperture, int n);

// The ray of the entrance beam through pupil point (x, y), starting in
// front of the element.
Ray beam_ray(const Element &element, double field_deg, PupilPoint pupil);

// Where a ray that left the element crosses the plane z (its x and y;
// z as given).
Vec3 point_at(const RayTrace &trace, double z);

// Whether a ray got through and travels on towards +z.
bool reaches_image(const RayTrace &trace);

// NaN figures come with a reason (empty where the figure is a number).
struct FirstOrder {
    double efl;                // 1 / Phi; < 0 diverging, infinite afocal
    double image_focal_length; // N / Phi: back principal plane to back focal point
    double bfl;                // back vertex to back focal point
    double ffl;                // front focal point to front vertex
    double front_principal;    // z of the front principal plane
    double back_principal;     // z of the back principal plane
    double paraxial_focus;     // z of the back focal point
    double f_number;           // |efl| / (2 A)
    double image_f_number;     // |image_focal_length| / (2 A)
    std::string why_none;      // why the figures above are NaN
    // The limit's own estimate of its error: the larger spread, relative
    // (below first_order_accuracy / 10 where there is a limit).
    double spread;
    double na;                 // N sin U' of the marginal ray
    double working_f_number;   // 1 / (2 na)
    std::string why_no_na;
};

struct LsaRow {
    double height; // of the meridional ray in the entrance beam
    double focus;  // z where it crosses the axis after the element
    double lsa;    // focus - paraxial focus
    std::string why_none; // why focus (or lsa) is NaN
};

// About the centroid of the rays in the plane: RMS and largest distance.
struct SpotSize {
    double rms, geometric;
    std::string why_none;
};

// The exit pupil, on the axis: where, and its semi-diameter (A times the
// pupil magnification).
struct ExitPupil {
    double z, semi_diameter;
    std::string why_none;
};

struct ReferenceSphere {
    Vec3 centre;   // the image point
    double radius; // to the exit pupil's centre
};

// The wavefront of the beam, point by point, for whatever is made of it
// (Zernike terms, a PSF, an MTF): plain data.
struct PupilWavefront {
    double wavelength_um = 0;
    ExitPupil exit_pupil{};
    ReferenceSphere sphere{};
    // pupil[i] / A: the beam's pupil points within the unit circle.
    std::vector<PupilPoint> normalised;
    // OPD of the i-th pupil point in waves against the sphere, piston and
    // tilt not removed (0 at the pupil's centre, whose ray is traced for
    // it); NaN for a ray that did not reach the image.
    std::vector<double> opd;
};

// In waves over the rays that reached the image, piston and tilt removed
// (least squares c0 + c1 x + c2 y over the pupil).
struct Wavefront {
    double wavelength_um, rms, pv;
    std::string why_none;
};

struct FocusResult {
    double aperture;
    bool has_paraxial_limit; // false: the first-order figures and lsa are NaN
    FirstOrder first;
    std::vector<LsaRow> lsa;
    double best_focus; // z of the least RMS spot of the on-axis beam
    std::string why_no_best_focus;
    bool best_focus_inside; // the image point lies inside the element
    SpotSize spot_paraxial, spot_best; // the beam at the paraxial focus and at best_focus
    Wavefront wavefront;               // against the reference sphere
    PupilWavefront pupil_wavefront;
    // The beam (tilted by the field angle): pupil points and their rays,
    // and the ray through the pupil's centre.
    std::vector<PupilPoint> pupil;
    std::vector<RayTrace> beam;
    RayTrace chief;
    // Where the beam starts: the plane across it through this point (the
    // entrance pupil's centre), its direction, and the medium's index.
    Vec3 stop_centre;
    Vec3 beam_direction;
    double outside_index;
    // Its meridional fan (x = 0), pupil heights from -A to A.
    std::vector<double> fan_heights;
    std::vector<RayTrace> fan;
    // Rays traced in all, and those that did not reach the image side, by
    // status ("vignetted", ..., "turned back" for one that left backwards).
    int rays = 0;
    std::vector<std::pair<std::string, int>> failures;
    // The stop's image in object space; the beam is centred on its centre.
    EntrancePupil entrance_pupil{};
    // With a finite object distance (object_distance infinite otherwise).
    Conjugates conjugates{HUGE_VAL, -HUGE_VAL, NAN, NAN, NAN, NAN, NAN, {}};
    Vec3 object_point{}; // the beam's, with a finite object distance
};

// The ray of the beam through pupil point (x, y) of the entrance pupil:
// from the point object, or parallel and tilted by the field angle through
// the pupil's centre (beam_ray's ray where the pupil is at its default).
Ray beam_ray(const FocusResult &r, const Element &element, double field_deg, PupilPoint pupil);

// The paraxial image of the beam's object: the paraxial focus, or the
// conjugate of a point object.
inline double paraxial_image(const FocusResult &r)
{
    return std::isfinite(r.conjugates.object_distance) ? r.conjugates.paraxial_image : r.first.paraxial_focus;
}

// Everything above.  Figures that cannot be had (no ray through, an afocal
// element, no paraxial limit) are NaN with a reason, or infinite (the efl
// of an afocal element).  The options arrive valid (why_invalid is empty).
FocusResult analyse_focus(const IndexField &field, const Element &element,
                          const FocusOptions &options);

// The OPD of each of the beam's pupil points, in waves, against the sphere
// about `image` through the exit pupil's centre (for planes either side of
// the best focus): 0 for the pupil's centre, NaN for a ray that did not
// reach the image, and every entry NaN when there is no exit pupil or the
// image lies at it.  opd_about(r, r.pupil_wavefront.sphere.centre) is
// r.pupil_wavefront.opd.
std::vector<double> opd_about(const FocusResult &result, const Vec3 &image);

} // namespace grin

#endif
