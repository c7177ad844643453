// focus_first_order.cpp -- the paraxial limit of rays near the axis (the
// first-order figures), the exit pupil as the paraxial image of the
// entrance pupil, and the meridional rays of the aberration.
#include <cmath>

#include "angle.h"
#include "focus_rays.h"
#include "format.h"
#include "paraxial_limit.h"

namespace grin::focusing {

namespace {

// A limit is taken where its two extrapolations agree within a tenth of
// the accuracy stated for it.
constexpr double limit_agreement = 0.1 * first_order_accuracy;

// The paraxial rays' heights (and the pupil rays' angles in radians):
// 2^-11 .. 2^-5 of the element's radius or semi-diameter.
double paraxial_height(const Element &e, int j) { return std::ldexp(half_width(e), j - 11); }

// A ray parallel to the axis at height h in the y-z plane, travelling
// towards +z (sense 1) or -z (sense -1), starting beyond the element.
Ray axial_ray(const Element &e, double h, int sense)
{
    const Bounds b = bounds(e);
    const double margin = 0.5 * (b.z_max - b.z_min);
    const double z = sense > 0 ? b.z_min - margin : b.z_max + margin;
    return {{0, h, z}, {0, 0, double(sense)}};
}

// From the rays at the paraxial heights in one sense: k0 = lim -(sense)
// (dy/dz) / h, the reciprocal of the focal length in the medium, and
// where those rays cross the axis; NaN, with the reason, where a ray
// failed or there is no limit (k0 = 0: afocal, no crossing).
struct Paraxial {
    double k, crossing;
    double spread; // relative, of k and of the crossing over 1/k
    std::string why;
};

std::string limit_words(double spread)
{
    return "no paraxial limit: the focal length of rays near the axis still changes with their "
           "height (its extrapolations from heights a factor 2 apart differ by " +
           format_with("%.2g", std::fabs(spread)) + " of it)";
}

Paraxial paraxial_limit(const Element &e, const RayTrace *at, int sense)
{
    const double nan = std::nan("");
    double h[limit_heights], k[limit_heights], z[limit_heights];
    for (int j = 0; j < limit_heights; ++j) {
        h[j] = paraxial_height(e, j);
        if (!reaches_image(at[j], sense))
            return {nan, nan, nan,
                    why_failed("no paraxial limit: the paraxial ray at height " + format_with("%.3g", h[j]),
                               at[j])};
        k[j] = -sense * (at[j].direction.y / at[j].direction.z) / h[j];
        z[j] = axis_crossing(at[j]);
    }
    const Limit power = limit_at_zero(h, k);
    if (power.value == 0)
        return {0, nan, 0, "afocal: rays parallel to the axis leave parallel to it"};
    const double k_spread = power.spread / power.value;
    if (!(std::fabs(k_spread) <= limit_agreement))
        return {nan, nan, k_spread, limit_words(k_spread)};
    const Limit focus = limit_at_zero(h, z);
    const double z_spread = focus.spread * power.value;
    if (!(std::fabs(z_spread) <= limit_agreement))
        return {nan, nan, z_spread, limit_words(z_spread)};
    return {power.value, focus.value, std::max(std::fabs(k_spread), std::fabs(z_spread)), {}};
}

FirstOrder first_order(const Paraxial &back, const Paraxial &front, const Element &e,
                       double aperture, double n)
{
    const Vertices v = vertices(e);
    FirstOrder f{};
    const double f_image = back.k == 0 ? HUGE_VAL : 1 / back.k; // NaN stays NaN
    f.image_focal_length = f_image;
    f.efl = f_image / n;
    f.paraxial_focus = back.crossing;
    f.bfl = back.crossing - v.back;
    f.back_principal = back.crossing - f_image;
    f.ffl = v.front - front.crossing;
    f.front_principal = front.crossing + (front.k == 0 ? HUGE_VAL : 1 / front.k);
    f.f_number = std::fabs(f.efl) / (2 * aperture);
    f.image_f_number = std::fabs(f_image) / (2 * aperture);
    f.why_none = !back.why.empty() ? back.why : front.why;
    f.spread = std::max(std::fabs(back.spread), std::fabs(front.spread));
    if (!f.why_none.empty() && !std::isnan(back.k) && !std::isnan(front.k) && back.k == 0) {
        // Afocal: the focal lengths are infinite, the points and planes none.
        f.front_principal = f.back_principal = std::nan("");
    }
    f.na = f.working_f_number = std::nan("");
    return f;
}

} // namespace

// First order from the paraxial heights each way, and the meridional rays
// of the aberration at heights A k/m, the last of them the marginal ray;
// all traced to paraxial_tolerance.
void add_first_order(Run &run, FocusResult &r)
{
    const double A = r.aperture;
    std::vector<Ray> axial;
    for (const int sense : {1, -1})
        for (int j = 0; j < limit_heights; ++j)
            axial.push_back(axial_ray(run.element, paraxial_height(run.element, j), sense));
    const int m = run.options.lsa_heights;
    const bool from_point = std::isfinite(run.options.object_distance);
    for (int k = 1; k <= m && !from_point; ++k)
        axial.push_back(axial_ray(run.element, A * k / m, 1));
    std::vector<RayTrace> at = run.trace_tightly(axial);
    const auto front_rays = at.begin() + limit_heights, lsa_rays = front_rays + limit_heights;
    run.count({at.begin(), front_rays}, 1);
    run.count({front_rays, lsa_rays}, -1);
    run.count({lsa_rays, at.end()}, 1);

    const Paraxial back = paraxial_limit(run.element, &at[0], 1);
    const Paraxial front = paraxial_limit(run.element, &at[limit_heights], -1);
    r.has_paraxial_limit = !std::isnan(back.k) && !std::isnan(front.k);
    r.first = first_order(back, front, run.element, A, run.options.trace.outside_index);
    add_conjugates(run, r);
    if (from_point) {
        // The object's rays through the entrance pupil at the heights.
        std::vector<Ray> rays;
        for (int k = 1; k <= m; ++k)
            rays.push_back(beam_ray(r, run.element, 0, {0, A * k / m}));
        const std::vector<RayTrace> traced = run.trace_tightly(rays);
        run.count(traced, 1);
        at.insert(at.end(), traced.begin(), traced.end());
    }
    const auto lsa_traced = at.begin() + 2 * limit_heights;
    for (int k = 1; k <= m; ++k) {
        const RayTrace &t = lsa_traced[k - 1];
        LsaRow row{A * k / m, std::nan(""), std::nan(""), {}};
        if (reaches_image(t, 1) && t.direction.y == 0) {
            row.why_none = "the ray at height " + format_double(row.height) + " leaves parallel to the axis";
        } else if (reaches_image(t, 1)) {
            row.focus = axis_crossing(t);
            row.lsa = row.focus - paraxial_image(r);
            if (std::isnan(row.lsa))
                row.why_none = r.first.why_none.empty() ? "no paraxial focus" : r.first.why_none;
        } else {
            row.why_none = why_failed("the ray at height " + format_double(row.height), t);
        }
        r.lsa.push_back(row);
    }
    const RayTrace &marginal = at.back();
    if (reaches_image(marginal, 1)) {
        r.first.na = run.options.trace.outside_index * std::hypot(marginal.direction.x, marginal.direction.y);
        r.first.working_f_number = 1 / (2 * r.first.na);
        r.conjugates.image_na = r.first.na;
        if (r.first.na == 0)
            r.first.why_no_na = "the marginal ray leaves parallel to the axis";
    } else {
        r.first.why_no_na = why_failed("the marginal ray (height " + format_double(A) + ")", marginal);
    }
}

// The exit pupil: rays through the entrance pupil's centre at the
// paraxial angles u (radians), each leaving at an angle u' and crossing
// the axis at z; in the limit the crossing is the pupil's image and
// tan u' / tan u its angular magnification g, the semi-diameter A / |g|
// (the same medium on both sides).  Its accuracy matters little to the
// wavefront (a sphere through a point off by d changes the OPD by about
// d / radius of the aberration), so a limit within 1e-6 is taken.
void add_exit_pupil(Run &run, FocusResult &r)
{
    ExitPupil &p = r.pupil_wavefront.exit_pupil;
    p = {std::nan(""), std::nan(""), {}};
    double u[limit_heights], z[limit_heights], g[limit_heights];
    std::vector<Ray> rays;
    for (int j = 0; j < limit_heights; ++j) {
        u[j] = paraxial_height(run.element, j) / half_width(run.element);
        rays.push_back(parallel_ray(run.element, {0, 0, r.entrance_pupil.z}, degrees(u[j]), {0, 0}));
    }
    const std::vector<RayTrace> at = run.trace_tightly(rays);
    run.count(at);
    for (int j = 0; j < limit_heights; ++j) {
        if (!reaches_image(at[j], 1)) {
            p.why_none = why_failed("no exit pupil: the ray through the entrance pupil's centre at " +
                                        format_with("%.3g", u[j]) + " rad",
                                    at[j]);
            return;
        }
        z[j] = at[j].direction.y == 0 ? HUGE_VAL : axis_crossing(at[j]);
        g[j] = (at[j].direction.y / at[j].direction.z) / std::tan(u[j]);
    }
    const Limit magnification = limit_at_zero(u, g);
    if (!std::isfinite(magnification.value) || magnification.value == 0) {
        p.why_none = "no exit pupil: rays through the entrance pupil's centre leave parallel to the axis "
                     "(the exit pupil lies at infinity)";
        return;
    }
    const Limit image = limit_at_zero(u, z);
    const double scale = std::fabs(image.value - vertices(run.element).back) + half_width(run.element);
    if (!(std::fabs(magnification.spread) <= 1e-6 * std::fabs(magnification.value)) ||
        !(std::fabs(image.spread) <= 1e-6 * scale)) {
        p.why_none = "no exit pupil: the image of the entrance pupil's centre still moves with the "
                     "angle of the rays through it";
        return;
    }
    p.z = image.value;
    p.semi_diameter = r.aperture / std::fabs(magnification.value);
}

} // namespace grin::focusing
