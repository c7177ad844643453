// focus.h -- what an element does to a beam: first-order figures, the
// longitudinal spherical aberration, the best focus, the spot and the
// wavefront.
//
// The element sits on the z axis (a ball's centre on it) in a medium of
// index N = trace.outside_index; light travels towards +z.  The entrance
// beam is a circular bundle of parallel rays of semi-diameter A, across
// the rays, centred on the ray through the ball's centre or the lens's
// front vertex, tilted by the field angle about the x axis (direction
// (0, sin a, cos a), as for a fan in trace).
//
// First order comes from rays parallel to the axis at small heights h and
// 2h (h = 2^-9 of the element's radius or semi-diameter): each gives
// k(h) = -(dy/dz)/h after the element and its axis crossing, both even in
// h, so Richardson's q0 = (4 q(h) - q(2h)) / 3 removes the h^2 term and
// leaves an error of order (h/R)^4 ~ 1e-11.  A third ray at 4h checks
// that the limit exists: a ball whose profile has a linear term bends a
// ray the more, the nearer it passes the centre, and has none.  The effective focal length is
// 1/k0, the distance from the back principal plane to the back focal
// point, measured in the medium (N/power); the front figures come the same
// way from rays travelling towards -z.  The tracer knows nothing of
// command lines; neither does this.
#ifndef GRINPROBE_FOCUS_H
#define GRINPROBE_FOCUS_H

#include <string>
#include <utility>
#include <vector>

#include "trace.h"

namespace grin {

struct FocusOptions {
    double aperture = 0;           // the entrance beam's semi-diameter; 0 = default_aperture
    int pupil = 21;                // the pupil grid is pupil x pupil cells
    double field_deg = 0;          // tilt of the beam about the x axis
    double wavelength_um = 0.5876; // for the wavefront, lengths taken as millimetres
    int lsa_heights = 11;          // meridional rays from A/m up to A
    int fan = 21;                  // meridional rays of the beam, -A to A, for the ray fan
    TraceOptions trace;            // step, outside index; keep_path for the fan only
    unsigned threads = 0;          // 0 = every core
};

// 0.9 of the ball's radius or the lens's semi-diameter.
double default_aperture(const Element &element);

// The largest aperture the element can take: its radius or semi-diameter.
double max_aperture(const Element &element);

// Empty when the options suit the element (0 < A <= max_aperture, 1 <=
// pupil <= max_pupil, 0 < wavelength, a field angle why_invalid_tilt
// takes, lsa_heights and fan at least 1); otherwise why not, naming the
// value.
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

struct FirstOrder {
    double efl;             // back principal plane to back focal point; < 0 diverging
    double bfl;             // back vertex to back focal point
    double ffl;             // front focal point to front vertex
    double front_principal; // z of the front principal plane
    double back_principal;  // z of the back principal plane
    double paraxial_focus;  // z of the back focal point
    double f_number;        // efl / (2 A)
    double na;              // N sin of the marginal ray's angle with the axis, after the element
};

struct LsaRow {
    double height; // of the meridional ray in the entrance beam
    double focus;  // z where it crosses the axis after the element
    double lsa;    // focus - paraxial focus
};

// About the centroid of the rays in the plane: RMS and largest distance.
struct SpotSize {
    double rms, geometric;
};

// In waves, piston and tilt removed.
struct Wavefront {
    double wavelength_um, rms, pv;
};

struct FocusResult {
    double aperture;
    bool has_paraxial_limit; // false: the first-order figures and lsa are NaN
    FirstOrder first;
    std::vector<LsaRow> lsa;
    double best_focus; // z of the least RMS spot of the on-axis beam
    SpotSize spot_paraxial, spot_best; // the beam at the paraxial focus and at best_focus
    Wavefront wavefront;               // the beam against a sphere about its best-focus point
    // The beam (tilted by the field angle): pupil points and their rays.
    std::vector<PupilPoint> pupil;
    std::vector<RayTrace> beam;
    // Its meridional fan (x = 0), pupil heights from -A to A.
    std::vector<double> fan_heights;
    std::vector<RayTrace> fan;
    // Rays traced in all, and those that did not reach the image side, by
    // status ("vignetted", ..., "turned back" for one that left backwards).
    int rays = 0;
    std::vector<std::pair<std::string, int>> failures;
};

// Everything above.  Figures that cannot be had (no ray through, an afocal
// element, a single ray for the best focus) are NaN or infinite.  The
// options arrive valid (why_invalid is empty).
FocusResult analyse_focus(const IndexField &field, const Element &element,
                          const FocusOptions &options);

} // namespace grin

#endif
