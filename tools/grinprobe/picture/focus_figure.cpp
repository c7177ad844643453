// focus_figure.cpp -- what the focus page shows, from the rays of a run.
#include "focus_figure.h"

#include <algorithm>
#include <cmath>

#include "format.h"

namespace grin {

namespace {

// The section's window widened along z to take in the marks that lie
// within a few element sizes of it (a far focus would shrink the element
// to nothing).
void widen_to(TraceFigure &f, const std::vector<AxisMark> &marks, double extent)
{
    const double pad = 0.12 * extent;
    for (const AxisMark &m : marks) {
        if (!(m.z > f.x_min - 4 * extent && m.z < f.x_max + 4 * extent))
            continue;
        f.x_min = std::min(f.x_min, m.z - pad);
        f.x_max = std::max(f.x_max, m.z + pad);
    }
}

std::vector<AxisMark> axis_marks(const Profile &profile, const FocusResult &r)
{
    std::vector<AxisMark> marks;
    const auto add = [&](const char *label, double z) {
        if (std::isfinite(z))
            marks.push_back({label, z});
    };
    add("profile centre", 1 / profile.coef[4]);
    add("front principal plane", r.first.front_principal);
    add("back principal plane", r.first.back_principal);
    add("paraxial focus", r.first.paraxial_focus);
    add("object", r.conjugates.object_z);
    add("paraxial image", r.conjugates.paraxial_image);
    add("best focus", r.best_focus);
    return marks;
}

// Height against aberration, from the axis (where it vanishes) out; with
// no paraxial focus to measure from, height against the axis crossing.
std::vector<PlotPoint> lsa_curve(const FocusResult &r, bool crossing)
{
    std::vector<PlotPoint> curve;
    if (!crossing)
        curve.push_back({0, 0});
    for (const LsaRow &row : r.lsa) {
        const double x = crossing ? row.focus : row.lsa;
        if (std::isfinite(x))
            curve.push_back({x, row.height});
    }
    return curve;
}

// Pupil height against the fan ray's height in the best-focus plane less
// the chief ray's (the fan's middle ray, at pupil height 0).
std::vector<PlotPoint> transverse_fan(const FocusResult &r)
{
    std::vector<PlotPoint> fan;
    const std::size_t middle = r.fan.size() / 2;
    if (r.fan.empty() || r.fan_heights[middle] != 0 || !std::isfinite(r.best_focus) ||
        !r.fan[middle].has_direction)
        return fan;
    const double chief = point_at(r.fan[middle], r.best_focus).y;
    for (std::size_t i = 0; i < r.fan.size(); ++i)
        if (r.fan[i].has_direction && r.fan[i].direction.z > 0)
            fan.push_back({r.fan_heights[i], point_at(r.fan[i], r.best_focus).y - chief});
    return fan;
}

// The beam's points in the plane z about their centroid.
std::vector<PlotPoint> spot_points(const std::vector<RayTrace> &beam, double z)
{
    std::vector<PlotPoint> spot;
    if (!std::isfinite(z))
        return spot;
    double cx = 0, cy = 0;
    for (const RayTrace &t : beam)
        if (t.has_direction && t.direction.z > 0) {
            const Vec3 p = point_at(t, z);
            spot.push_back({p.x, p.y});
            cx += p.x;
            cy += p.y;
        }
    const double n = static_cast<double>(spot.size());
    for (PlotPoint &p : spot)
        p = {p.x - cx / n, p.y - cy / n};
    return spot;
}

} // namespace

FocusFigure make_focus_figure(const SectionSubject &subject, const SampledGrid &index, const std::vector<Ray> &fan_rays,
                              const FocusResult &r)
{
    FocusFigure f;
    f.section = make_trace_figure(subject, index, fan_rays, r.fan);
    f.marks = axis_marks(subject.profile, r);
    const Bounds b = bounds(subject.element);
    widen_to(f.section, f.marks, std::max(b.z_max - b.z_min, 2 * b.y_max));
    f.lsa_is_crossing = !std::isfinite(r.first.paraxial_focus);
    f.lsa = lsa_curve(r, f.lsa_is_crossing);
    f.ray_fan = transverse_fan(r);
    f.spot = spot_points(r.beam, r.best_focus);
    f.spot_rms = r.spot_best.rms;
    f.spot_label = std::isfinite(r.best_focus) ? "best focus z = " + format_with("%.6g", r.best_focus) +
                                                     (r.best_focus_inside ? ", inside the element" : "")
                                               : "no best focus";
    return f;
}

FieldCurvature field_curvature(const FieldsResult &fields)
{
    FieldCurvature c;
    c.has_plane = std::isfinite(fields.image_plane);
    c.image_plane = c.has_plane ? fields.image_plane : 0;
    for (std::size_t i = 0; i < fields.fields.size(); ++i) {
        const FieldFigures &f = fields.fields[i];
        if (std::isfinite(f.tangential_focus.z))
            c.tangential.push_back({f.field_deg, f.tangential_focus.z});
        if (std::isfinite(f.sagittal_focus.z))
            c.sagittal.push_back({f.field_deg, f.sagittal_focus.z});
        if (c.has_plane && i < fields.beams.size())
            c.spots.push_back({f.field_deg, spot_points(fields.beams[i].beam, fields.image_plane),
                               std::isfinite(f.spot.rms) ? f.spot.rms : 0});
    }
    // The curves run along the field however the fields were listed.
    const auto by_field = [](const PlotPoint &a, const PlotPoint &b) { return a.x < b.x; };
    std::stable_sort(c.tangential.begin(), c.tangential.end(), by_field);
    std::stable_sort(c.sagittal.begin(), c.sagittal.end(), by_field);
    return c;
}

FocalShift focal_shift(const std::vector<Wavelength> &wavelengths, const std::vector<FocusResult> &results)
{
    std::vector<std::size_t> order;
    std::vector<double> um;
    for (std::size_t i = 0; i < wavelengths.size() && i < results.size(); ++i) {
        order.push_back(i);
        um.push_back(wavelengths[i].um);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return um[a] < um[b]; });
    FocalShift s;
    for (const std::size_t i : order) {
        if (std::isfinite(results[i].first.paraxial_focus))
            s.paraxial.push_back({um[i], results[i].first.paraxial_focus});
        if (std::isfinite(results[i].best_focus))
            s.best.push_back({um[i], results[i].best_focus});
    }
    return s;
}

} // namespace grin
