// focus_rays.h -- what the focus files share: the element's vertices and
// width, the rays they trace and the tally of those that failed.
#ifndef GRINPROBE_FOCUS_RAYS_H
#define GRINPROBE_FOCUS_RAYS_H

#include <string>
#include <utility>
#include <vector>

#include "focus.h"

namespace grin::focusing {

// The ball's radius or the lens's semi-diameter.
double half_width(const Element &e);

// The vertices on the axis, where light enters and leaves.
struct Vertices {
    double front, back;
};
Vertices vertices(const Element &e);

// The entrance pupil's centre: the ball's centre or the lens's front vertex.
Vec3 beam_middle(const Element &e);

// Whether a ray got through and travels on in its sense (+1: +z).
bool reaches_image(const RayTrace &t, int sense);

// "vignetted", ..., "turned back" for a ray that left backwards.
std::string failure_name(const RayTrace &t);

// "the ray at height 0.5 was vignetted"-like words for a ray that failed.
std::string why_failed(const std::string &ray, const RayTrace &t);

// Where a meridional ray (x = 0) that left the element crosses the axis.
double axis_crossing(const RayTrace &t);

// The parallel beam's ray through `pupil` of the circle across it about
// `middle`, tilted by the field angle.
Ray parallel_ray(const Element &element, const Vec3 &middle, double field_deg, PupilPoint pupil);

// The rays of one run, traced on the options' threads, and the tally of
// those that did not reach the image, by name in the order first met.
struct Run {
    const IndexField &field;
    const Element &element;
    const FocusOptions &options;
    int rays = 0;
    std::vector<std::pair<std::string, int>> failures;

    // At the options' tolerance; keep_path as the options say, if asked.
    std::vector<RayTrace> trace(const std::vector<Ray> &batch, bool keep_path = false) const;
    // At paraxial_tolerance (or the options', if tighter).
    std::vector<RayTrace> trace_tightly(const std::vector<Ray> &batch) const;
    void count(const std::vector<RayTrace> &traces, int sense = 1);
};

// The figures of each part, filled into the result.
// Of the rays that reached the image, about the plane z0: the sums of
// da.db and |db|^2 over them (a, b a ray's point in z0 and its slope, d
// the deviation from their mean), and how many there are.
struct SpotSpread {
    double ab, bb;
    std::size_t rays;
};
SpotSpread spot_spread(const std::vector<RayTrace> &traces, double z0);
// The plane of the least RMS spot (NaN, and why, where there is none).
double least_rms_plane(const std::vector<RayTrace> &traces, double z0, std::string &why);
Vec3 centroid_at(const std::vector<RayTrace> &traces, double z);
SpotSize spot_at(const std::vector<RayTrace> &traces, double z, const std::string &why_no_plane);

void add_first_order(Run &run, FocusResult &r);
// The entrance pupil and, for a point object, the conjugates (from r.first).
void add_conjugates(Run &run, FocusResult &r);
void add_exit_pupil(Run &run, FocusResult &r);
void add_spots(Run &run, FocusResult &r, const std::vector<RayTrace> &on_axis);
void add_wavefront(Run &run, FocusResult &r);

} // namespace grin::focusing

#endif
