// trace_figure.cpp -- the section of a traced element, for the picture.
#include "trace_figure.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "format.h"
#include "section_rays.h"

namespace grin {

namespace {

// ---- Text -----------------------------------------------------------------------

// A number for a reader: round-trip digits, a typographic minus.
std::string number(double v)
{
    const std::string s = format_double(v);
    return s[0] == '-' ? "\u2212" + s.substr(1) : s;
}

// "1.6 − 0.025 r² + 0.001 r⁴": the profile's nonzero terms.
std::string profile_formula(double n0, const std::array<double, 5> &coef)
{
    static const char *const powers[] = {" r", " r\u00b2", " r\u00b3", " r\u2074"};
    std::string s = number(n0);
    for (int i = 0; i < 4; ++i) {
        if (coef[i] == 0)
            continue;
        s += coef[i] < 0 ? " \u2212 " : " + ";
        s += format_double(std::fabs(coef[i])) + powers[i];
    }
    return s;
}

std::string element_words(const Element &e)
{
    if (e.kind == Element::Kind::ball)
        return "ball lens, radius " + number(e.ball.radius);
    return "lens, thickness " + number(e.lens.thickness) + ", curvatures " + number(e.lens.c1) +
           " and " + number(e.lens.c2) + ", semi-diameter " + number(e.lens.semi_diameter);
}

// The subtitle: the profile as a formula and as numbers, the medium, the
// rays and how they were stepped.
std::string section_subtitle(const SectionSubject &subject, const std::vector<Ray> &rays)
{
    const Profile &profile = subject.profile;
    const double k = profile.coef[4];
    std::string rays_words = std::to_string(rays.size()) + (rays.size() == 1 ? " ray" : " rays");
    if (subject.angle_deg != 0)
        rays_words += " at " + number(subject.angle_deg) + "\u00b0";
    // A ray out of the y-z plane is drawn as its projection onto it.
    const bool skew = std::any_of(rays.begin(), rays.end(),
                                  [](const Ray &r) { return r.origin.x != 0 || r.direction.x != 0; });
    if (skew)
        rays_words += " (skew rays drawn as projected onto the y\u2013z plane)";
    return "n(r) = " + profile_formula(profile.n0, profile.coef) + ",   r = |p \u2212 (0, 0, " + number(1 / k) +
           ")|,   in a medium of index " + number(subject.outside_index) + "\nn0 = " + number(profile.n0) +
           ", coef = " + number(profile.coef[0]) + ", " + number(profile.coef[1]) + ", " +
           number(profile.coef[2]) + ", " + number(profile.coef[3]) + ", " + number(k) + "   \u00b7   " +
           rays_words +
           (subject.step > 0 ? ", fixed step " + number(subject.step)
                             : ", steps for an exit direction within " + number(subject.tolerance) + " rad");
}

// ---- The picture -----------------------------------------------------------------

// The window: in front, room for the rays to arrive (and a virtual focus);
// behind, a real focus and a little more, to see the rays part again.
void frame_section(TraceFigure &f, const Bounds &b, const SectionFocus &focus, const std::vector<Ray> &rays,
                   const std::vector<RayTrace> &traces)
{
    const double extent = std::max(b.z_max - b.z_min, 2 * b.y_max);
    const double pad = 0.12 * extent;
    const PlotPoint at = focus.point;
    f.x_min = b.z_min - 3 * pad;
    f.x_max = b.z_max + 3 * pad;
    if (focus.is_virtual)
        f.x_min = std::min(f.x_min, at.x - 1.5 * pad);
    else
        f.x_max = std::max(f.x_max, at.x + std::max(3 * pad, 0.4 * (at.x - b.z_max)));
    // Room about the focus too, to see the rays part there.
    f.y_min = std::min(-b.y_max, at.y - 2 * pad) - pad;
    f.y_max = std::max(b.y_max, at.y + 2 * pad) + pad;
    // A ray that never met the element is shown passing it (within a few
    // element sizes), where its start lies outside the window.
    for (std::size_t i = 0; i < rays.size(); ++i)
        if (!traces[i].has_entry && std::fabs(rays[i].origin.y) < 4 * extent) {
            f.y_min = std::min(f.y_min, rays[i].origin.y - pad);
            f.y_max = std::max(f.y_max, rays[i].origin.y + pad);
        }
}

} // namespace

TraceFigure make_trace_figure(const SectionSubject &subject, const SampledGrid &index, const std::vector<Ray> &rays,
                         const std::vector<RayTrace> &traces)
{
    const Element &e = subject.element;
    const Bounds b = bounds(e);
    const double extent = std::max(b.z_max - b.z_min, 2 * b.y_max);
    const SectionFocus focus = section_focus(traces, b.z_max, 3 * extent);
    TraceFigure f;
    frame_section(f, b, focus, rays, traces);
    f.x_label = "z (mm)";
    f.y_label = "y (mm)";
    f.value_label = "n";
    f.title = subject.material + ": " + element_words(e);
    f.subtitle = section_subtitle(subject, rays);
    f.outlines.push_back({});
    for (const Vec3 &p : meridional_outline(e, 360))
        f.outlines.back().push_back(meridional(p));
    f.grid = index;
    add_ray_lines(f, rays, traces, focus);
    return f;
}

} // namespace grin
