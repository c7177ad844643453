// focus.cpp -- the beam and its rays, what the options may be, and the run
// that makes every figure (first order and the aberration in
// focus_first_order.cpp, the spots in focus_spot.cpp, the wavefront in
// focus_wavefront.cpp).
#include "focus.h"

#include <algorithm>
#include <cmath>

#include "angle.h"
#include "focus_rays.h"
#include "format.h"

namespace grin {

namespace focusing {

// Sets the scale across the axis: it bounds the aperture, and the paraxial heights and angles are
// fractions of it.
double half_width(const Element &e)
{
    return e.kind == Element::Kind::ball ? e.ball.radius : e.lens.semi_diameter;
}

// The z of the front and back vertex, from which bfl and ffl are measured. A lens has its front
// vertex at z = 0; a ball's two lie a radius either side of its centre.
Vertices vertices(const Element &e)
{
    if (e.kind == Element::Kind::ball)
        return {e.ball.centre.z - e.ball.radius, e.ball.centre.z + e.ball.radius};
    return {0, e.lens.thickness};
}

Vec3 beam_middle(const Element &e)
{
    return e.kind == Element::Kind::ball ? e.ball.centre : Vec3{0, 0, 0};
}

// An ok status is not enough, since a ray can get out of the element on the side it came from.
// sense is 1 for rays going towards +z and -1 for those traced back out of the front; a ray
// leaving exactly across the axis fails for both.
bool reaches_image(const RayTrace &t, int sense)
{
    return t.status == RayStatus::ok && t.direction.z * sense > 0;
}

// Meant for a ray that reaches_image refused: with status ok, its direction is the only cause
// left. The tracer's reason is left out so that failures of one kind share one tally in
// Run::count.
std::string failure_name(const RayTrace &t)
{
    return t.status == RayStatus::ok ? "turned back" : to_string(t.status);
}

std::string why_failed(const std::string &ray, const RayTrace &t)
{
    if (t.status == RayStatus::ok)
        return ray + " turned back";
    return ray + ": " + to_string(t.status) + (t.reason.empty() ? "" : " (" + t.reason + ")");
}

// Solves y + s dy = 0 along the exit ray and takes z there: leaving at y = 1, z = 5 with dy/dz =
// -0.1, it crosses at 5 + 10 = 15. x is ignored, so the ray must be meridional, and a zero
// direction.y divides by zero.
double axis_crossing(const RayTrace &t)
{
    return t.exit.z - t.exit.y * t.direction.z / t.direction.y;
}

// Paths are kept only when both the caller and the options ask, so the large pupil grids go
// without them.
std::vector<RayTrace> Run::trace(const std::vector<Ray> &batch, bool keep_path) const
{
    TraceOptions o = options.trace;
    o.keep_path = keep_path && options.trace.keep_path;
    return trace_rays(field, element, batch, o, options.threads);
}

std::vector<RayTrace> Run::trace_tightly(const std::vector<Ray> &batch) const
{
    TraceOptions o = options.trace;
    o.keep_path = false;
    o.step = 0;
    // The smaller of the two, so options already tighter than the paraxial tolerance are not
    // loosened.
    o.tolerance = std::min(o.tolerance, paraxial_tolerance);
    return trace_rays(field, element, batch, o, options.threads);
}

// Adds to the totals that analyse_focus reports, so each traced batch must be passed here once,
// with the sense it was meant to travel in.
void Run::count(const std::vector<RayTrace> &traces, int sense)
{
    rays += static_cast<int>(traces.size());
    for (const RayTrace &t : traces) {
        if (reaches_image(t, sense))
            continue;
        const std::string name = failure_name(t);
        auto it = std::find_if(failures.begin(), failures.end(),
                               [&](const auto &f) { return f.first == name; });
        if (it == failures.end())
            failures.push_back({name, 1});
        else
            ++it->second;
    }
}

} // namespace focusing

using namespace focusing;

double default_aperture(const Element &element) { return 0.9 * half_width(element); }

double max_aperture(const Element &element) { return half_width(element); }

Invalid why_invalid(const FocusOptions &o, const Element &element)
{
    using Q = Invalid::Quantity;
    // Zero stands for the default here just as in analyse_focus, so the checks below see the
    // aperture that will be used.
    const double a = o.aperture == 0 ? default_aperture(element) : o.aperture;
    if (!std::isfinite(a) || !(a > 0))
        return {Q::aperture, "aperture " + format_double(a) + " is not a positive number"};
    if (a > max_aperture(element))
        return {Q::aperture, "aperture " + format_double(a) + " exceeds the element's " +
                                 (element.kind == Element::Kind::ball ? "radius " : "semi-diameter ") +
                                 format_double(max_aperture(element))};
    if (o.pupil < min_pupil || o.pupil > max_pupil)
        return {Q::pupil,
                "pupil " + std::to_string(o.pupil) + " is not between " + std::to_string(min_pupil) + " and " +
                    std::to_string(max_pupil) +
                    (o.pupil == 1 || o.pupil == 2
                         ? ": a grid of " + std::to_string(o.pupil) + " x " + std::to_string(o.pupil) +
                               (o.pupil == 1 ? " holds one ray" : " holds four rays at one height") +
                               ", which define no spot, best focus or wavefront; the smallest that does is " +
                               std::to_string(min_pupil) + " x " + std::to_string(min_pupil)
                         : std::string())};
    if (!std::isfinite(o.wavelength_um) || !(o.wavelength_um > 0))
        return {Q::wavelength, "wavelength " + format_double(o.wavelength_um) + " is not a positive number"};
    if (const std::string why = why_invalid_tilt(o.field_deg); !why.empty())
        return {Q::angle, "field " + why};
    if (o.lsa_heights < 1 || o.fan < 1)
        return {Q::sampling, "need at least one height for the aberration and one ray in the fan"};
    return {};
}

std::vector<PupilPoint> pupil_grid(double aperture, int n)
{
    std::vector<PupilPoint> points;
    // Half a cell's width, as the square is 2A wide. With A = 1 and n = 4 the centres are -0.75,
    // -0.25, 0.25 and 0.75; the four corners have x^2 + y^2 = 1.125 and are dropped, leaving 12
    // points.
    const double cell = aperture / n;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const PupilPoint p{-aperture + (2 * i + 1) * cell, -aperture + (2 * j + 1) * cell};
            if (p.x * p.x + p.y * p.y <= aperture * aperture)
                points.push_back(p);
        }
    return points;
}

namespace focusing {

Ray parallel_ray(const Element &element, const Vec3 &middle, double field_deg, PupilPoint pupil)
{
    const double a = radians(field_deg);
    const Vec3 d{0, std::sin(a), std::cos(a)};
    const Vec3 across{0, std::cos(a), -std::sin(a)};
    // The pupil point lies in the plane across the tilted beam, not in a plane of constant z.
    const Vec3 p = middle + Vec3{pupil.x, 0, 0} + pupil.y * across;
    const Bounds b = bounds(element);
    const double z_start = b.z_min - 0.5 * (b.z_max - b.z_min);
    // Slides the start back along the ray itself, which leaves its line unchanged, to half the
    // element's depth before its front: bounds 0 to 4 give z = -2. Dividing by d.z needs a tilt
    // short of 90 degrees.
    return {p - ((p.z - z_start) / d.z) * d, d};
}

} // namespace focusing

Ray beam_ray(const Element &element, double field_deg, PupilPoint pupil)
{
    return parallel_ray(element, beam_middle(element), field_deg, pupil);
}

// Reads the entrance pupil and conjugates from r, so it is valid only once add_conjugates has
// filled them.
Ray beam_ray(const FocusResult &r, const Element &element, double field_deg, PupilPoint pupil)
{
    if (std::isfinite(r.conjugates.object_distance))
        return object_ray(object_point(r.conjugates.object_z, r.entrance_pupil, field_deg), r.entrance_pupil,
                          pupil.x, pupil.y);
    return parallel_ray(element, {0, 0, r.entrance_pupil.z}, field_deg, pupil);
}

Vec3 point_at(const RayTrace &t, double z)
{
    // Negative for a plane before the exit point, where the ray is extended backwards; direction.z
    // must not be zero.
    const double s = (z - t.exit.z) / t.direction.z;
    return {t.exit.x + s * t.direction.x, t.exit.y + s * t.direction.y, z};
}

bool reaches_image(const RayTrace &t) { return focusing::reaches_image(t, 1); }

namespace {

std::vector<RayTrace> beam_at(Run &run, const FocusResult &r, double field_deg)
{
    std::vector<Ray> rays;
    for (const PupilPoint &p : r.pupil)
        rays.push_back(beam_ray(r, run.element, field_deg, p));
    std::vector<RayTrace> traces = run.trace(rays);
    run.count(traces);
    // Failed rays stay in, so that entry i still belongs to r.pupil[i].
    return traces;
}

// The beam's meridional fan, for the ray-fan plot and the section; paths
// kept if the options ask.
void add_fan(Run &run, FocusResult &r)
{
    const int count = run.options.fan;
    // A single ray goes through the centre, which also avoids dividing by count - 1 = 0; five give
    // -A, -A/2, 0, A/2 and A.
    for (int j = 0; j < count; ++j)
        r.fan_heights.push_back(count == 1 ? 0 : r.aperture * (2.0 * j / (count - 1) - 1));
    std::vector<Ray> fan;
    for (const double y : r.fan_heights)
        fan.push_back(beam_ray(r, run.element, run.options.field_deg, {0, y}));
    r.fan = run.trace(fan, true);
    run.count(r.fan);
}

} // namespace

FocusResult analyse_focus(const IndexField &field, const Element &element,
                          const FocusOptions &options)
{
    FocusResult r{};
    r.aperture = options.aperture == 0 ? default_aperture(element) : options.aperture;
    r.outside_index = options.trace.outside_index;
    Run run{field, element, options, 0, {}};
    // Must come first: it also sets the entrance pupil, through which the exit pupil's rays and
    // all the beams below are aimed.
    add_first_order(run, r);
    add_exit_pupil(run, r);

    // The pupil grid on axis decides the best focus; the beam (tilted, if
    // asked) gives the spots and the wavefront.
    r.pupil = pupil_grid(r.aperture, options.pupil);
    const std::vector<RayTrace> on_axis = beam_at(run, r, 0);
    // Without a tilt the on-axis traces are reused, so those rays are neither traced nor counted
    // twice.
    r.beam = options.field_deg != 0 ? beam_at(run, r, options.field_deg) : on_axis;
    const Ray chief = beam_ray(r, element, options.field_deg, {0, 0});
    r.chief = run.trace({chief}).front();
    run.count({r.chief});
    r.stop_centre = {0, 0, r.entrance_pupil.z};
    r.object_point = object_point(r.conjugates.object_z, r.entrance_pupil, options.field_deg);
    r.beam_direction = chief.direction;
    add_spots(run, r, on_axis);
    add_wavefront(run, r);
    add_fan(run, r);
    // Copied last, after every step has added its rays and failures to the run.
    r.rays = run.rays;
    r.failures = run.failures;
    return r;
}

} // namespace grin
