// section_rays.cpp -- the rays' styles, the focus search, the lines.
#include "section_rays.h"

#include <algorithm>
#include <cmath>

namespace grin {

namespace {

// The styles, the most important first (drawn on top, listed first).
enum Style : std::size_t { through, extended_back, vignetted, reflected, step_limit, invalid, missed };

std::vector<LineStyle> ray_styles()
{
    return {
        {"#ff5533", 1.5, "", "rays"},
        {"#ff5533", 1, "4 3", "extended back to the virtual focus"},
        {"#1f6fc5", 1.4, "7 3", "vignetted"},
        {"#b5179e", 1.4, "7 3 1.5 3", "totally reflected"},
        {"#333333", 1.4, "1.5 3", "step limit"},
        {"#8c2d04", 1.4, "8 2 1.5 2 1.5 2", "invalid index"},
        {"#a8a8a8", 1.3, "5 4", "missed"},
    };
}

Style style_of(RayStatus status)
{
    switch (status) {
    case RayStatus::ok: return through;
    case RayStatus::missed: return missed;
    case RayStatus::vignetted: return vignetted;
    case RayStatus::total_internal_reflection: return reflected;
    case RayStatus::step_limit: return step_limit;
    case RayStatus::invalid_index: return invalid;
    }
    return missed;
}

// The spread in y in the plane z of the straight lines the rays leave on:
// twice their RMS distance from their mean, so that one stray ray (the
// grazing one of a steep fan) does not move the focus off the crossing
// that the others make.
struct Spread {
    double width, middle;
};
Spread spread_at(const std::vector<const RayTrace *> &out, double z)
{
    const auto y_of = [z](const RayTrace *t) { return t->exit.y + (z - t->exit.z) * t->direction.y / t->direction.z; };
    const double n = double(out.size());
    double mean = 0, variance = 0;
    for (const RayTrace *t : out)
        mean += y_of(t) / n;
    for (const RayTrace *t : out)
        variance += (y_of(t) - mean) * (y_of(t) - mean) / n;
    return {2 * std::sqrt(variance), mean};
}

// The narrowest of 601 even planes from z0 to z1: its index and place.
// Parallel rays have the same spread everywhere but for rounding: a plane
// counts as narrower only by more than that.
int narrowest(const std::vector<const RayTrace *> &out, double z0, double z1, PlotPoint &at)
{
    constexpr int planes = 600;
    double best = HUGE_VAL;
    int best_k = 0;
    for (int k = 0; k <= planes; ++k) {
        const double z = z0 + (z1 - z0) * k / planes;
        const Spread s = spread_at(out, z);
        if (s.width < best * (1 - 1e-9)) {
            best = s.width;
            best_k = k;
            at = {z, s.middle};
        }
    }
    return best_k;
}

} // namespace

PlotPoint meridional(const Vec3 &p) { return {p.z, p.y}; }

SectionFocus section_focus(const std::vector<RayTrace> &traces, double z_back, double length)
{
    std::vector<const RayTrace *> out;
    SectionFocus f;
    f.first_exit_z = HUGE_VAL;
    f.last_exit_z = z_back;
    for (const RayTrace &t : traces)
        if (t.has_direction && t.direction.z > 0) {
            out.push_back(&t);
            f.first_exit_z = std::min(f.first_exit_z, t.exit.z);
            f.last_exit_z = std::max(f.last_exit_z, t.exit.z);
        }
    f.point = {f.last_exit_z, 0};
    if (out.size() < 2)
        return f;
    if (narrowest(out, f.last_exit_z, f.last_exit_z + length, f.point) > 0)
        return f;
    // Spreading from the last exit on.  A virtual focus only where the
    // extensions narrow to a waist between the two ends of the search, to
    // less than half their spread at the first exit: rays that leave
    // crossing every which way have none.
    PlotPoint behind;
    const int k = narrowest(out, f.first_exit_z - length, f.first_exit_z, behind);
    const double waist = spread_at(out, behind.x).width;
    if (k > 0 && k < 600 && waist < 0.5 * spread_at(out, f.first_exit_z).width) {
        f.point = behind;
        f.is_virtual = true;
    }
    return f;
}

void add_ray_lines(TraceFigure &fig, const std::vector<Ray> &rays, const std::vector<RayTrace> &traces,
                   const SectionFocus &focus)
{
    fig.styles = ray_styles();
    const double reach = 4 * ((fig.x_max - fig.x_min) + (fig.y_max - fig.y_min));
    // Backward extensions end a little beyond the virtual focus, so that
    // they are seen to meet there.
    const double back_to = focus.point.x - 0.04 * (focus.first_exit_z - focus.point.x);
    for (std::size_t i = 0; i < rays.size(); ++i) {
        const RayTrace &t = traces[i];
        const Vec3 d = normalized(rays[i].direction / std::max({std::fabs(rays[i].direction.x),
                                                               std::fabs(rays[i].direction.y),
                                                               std::fabs(rays[i].direction.z)}));
        Polyline line;
        line.style = style_of(t.status);
        Vec3 start = rays[i].origin;
        if (d.z > 0 && start.z < fig.x_min)
            start = start + ((fig.x_min - start.z) / d.z) * d;
        line.points.push_back(meridional(start));
        if (!t.has_entry) {
            line.points.push_back(meridional(start + reach * d));
        } else {
            for (const Vec3 &p : t.path)
                line.points.push_back(meridional(p));
            if (t.has_direction)
                line.points.push_back(meridional(t.exit + reach * t.direction));
        }
        fig.lines.push_back(std::move(line));
        if (focus.is_virtual && t.has_direction && t.direction.z > 0) {
            const Vec3 back = t.exit + ((back_to - t.exit.z) / t.direction.z) * t.direction;
            fig.lines.push_back({{meridional(t.exit), meridional(back)}, extended_back});
        }
    }
}

} // namespace grin
