// focus_spot.cpp -- where the beam is smallest and how large it is there
// and at the paraxial focus.
#include <algorithm>
#include <cmath>

#include "focus_rays.h"

namespace grin::focusing {

namespace {

// The rays that reached the image side, their points in a plane about z0
// as a + b (z - z0): a the point in the plane z0, b the slope.
struct Lines {
    std::vector<double> ax, ay, bx, by;
};

Lines lines_about(const std::vector<RayTrace> &traces, double z0)
{
    Lines l;
    for (const RayTrace &t : traces) {
        if (!reaches_image(t, 1))
            continue;
        const Vec3 a = point_at(t, z0);
        l.ax.push_back(a.x);
        l.ay.push_back(a.y);
        l.bx.push_back(t.direction.x / t.direction.z);
        l.by.push_back(t.direction.y / t.direction.z);
    }
    return l;
}

double mean(const std::vector<double> &v)
{
    double s = 0;
    for (const double x : v)
        s += x;
    return s / static_cast<double>(v.size());
}

} // namespace

SpotSpread spot_spread(const std::vector<RayTrace> &traces, double z0)
{
    const Lines l = lines_about(traces, z0);
    SpotSpread s{0, 0, l.ax.size()};
    if (l.ax.empty())
        return s;
    const double ax = mean(l.ax), ay = mean(l.ay), bx = mean(l.bx), by = mean(l.by);
    for (std::size_t i = 0; i < l.ax.size(); ++i) {
        const double dbx = l.bx[i] - bx, dby = l.by[i] - by;
        s.ab += (l.ax[i] - ax) * dbx + (l.ay[i] - ay) * dby;
        s.bb += dbx * dbx + dby * dby;
    }
    return s;
}

// With p(z) = a + b (z - z0), the squared distance from the centroid
// averaged over the rays is |da|^2 + 2 (z - z0) da.db + (z - z0)^2 |db|^2
// (d: deviation from the mean), least at z0 - <da.db> / <|db|^2>.
double least_rms_plane(const std::vector<RayTrace> &traces, double z0, std::string &why)
{
    const SpotSpread s = spot_spread(traces, z0);
    if (s.rays < 2) {
        why = s.rays == 0 ? "no ray of the beam reached the image" : "one ray alone has no best focus";
        return std::nan("");
    }
    const double ab = s.ab, bb = s.bb;
    if (!(bb > 0)) {
        why = "afocal: the beam leaves parallel, the same size in every plane";
        return std::nan("");
    }
    return z0 - ab / bb;
}

// The centroid of the rays' points in the plane z (NaN for no ray).
Vec3 centroid_at(const std::vector<RayTrace> &traces, double z)
{
    Vec3 sum{0, 0, 0};
    int count = 0;
    for (const RayTrace &t : traces)
        if (reaches_image(t, 1)) {
            sum = sum + point_at(t, z);
            ++count;
        }
    return count ? sum / count : Vec3{std::nan(""), std::nan(""), z};
}

SpotSize spot_at(const std::vector<RayTrace> &traces, double z, const std::string &why_no_plane)
{
    const Vec3 c = centroid_at(traces, z);
    double sum = 0, largest = 0;
    int count = 0;
    for (const RayTrace &t : traces)
        if (reaches_image(t, 1)) {
            const Vec3 p = point_at(t, z);
            const double r2 = (p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y);
            sum += r2;
            largest = std::max(largest, r2);
            ++count;
        }
    if (!std::isfinite(z))
        return {std::nan(""), std::nan(""), why_no_plane};
    if (!count)
        return {std::nan(""), std::nan(""), "no ray of the beam reached the image"};
    return {std::sqrt(sum / count), std::sqrt(largest), {}};
}

// The pupil grid on axis decides the best focus; the beam (tilted, if
// asked) gives the spots and the image point, the centroid in that plane.
void add_spots(Run &run, FocusResult &r, const std::vector<RayTrace> &on_axis)
{
    const double paraxial = paraxial_image(r);
    const double z0 = std::isfinite(paraxial) ? paraxial : vertices(run.element).back;
    r.best_focus = least_rms_plane(on_axis, z0, r.why_no_best_focus);
    const std::string &why_not_paraxial =
        std::isfinite(r.conjugates.object_distance) ? r.conjugates.why_none : r.first.why_none;
    r.spot_paraxial = spot_at(r.beam, paraxial, why_not_paraxial.empty() ? "no paraxial focus" : why_not_paraxial);
    r.spot_best = spot_at(r.beam, r.best_focus, r.why_no_best_focus);
    r.pupil_wavefront.sphere.centre = centroid_at(r.beam, r.best_focus);
    // Inside, and not on a surface within the rounding (a Luneburg lens
    // focuses on its back pole).
    const Vec3 &image = r.pupil_wavefront.sphere.centre;
    const Bounds b = bounds(run.element);
    const double margin = 1e-9 * (b.z_max - b.z_min);
    r.best_focus_inside = finite(image) && inside(run.element, image) && image.z > b.z_min + margin &&
                          image.z < b.z_max - margin;
}

} // namespace grin::focusing
