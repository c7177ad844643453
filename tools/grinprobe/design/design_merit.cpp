// design_merit.cpp -- the EFL by a secant on the power, the beam by focus,
// the residuals from focus's own rays and OPD.
#include "design_merit.h"

#include <algorithm>
#include <cmath>

#include "design_point.h"
#include "format.h"
#include "piston_tilt.h"

namespace grin {

namespace {

// n0 moves the power most directly; then a lens's front curvature; then
// the quadratic term; else the first name given.
DesignName pick_efl_name(const std::vector<DesignName> &vary)
{
    for (const DesignName preferred : {DesignName::n0, DesignName::c1, DesignName::a2})
        if (std::find(vary.begin(), vary.end(), preferred) != vary.end())
            return preferred;
    return vary.front();
}

// The root find asks focus for the first order only: the smallest beam.
FocusOptions first_order_options(const FocusOptions &beam)
{
    FocusOptions o = beam;
    o.pupil = min_pupil;
    o.lsa_heights = 1;
    o.fan = 1;
    o.trace.keep_path = false;
    return o;
}

// The merit's beam with focus's LSA rays and fan, whose failures count too.
FocusOptions merit_options(const FocusOptions &beam)
{
    FocusOptions o = beam;
    o.trace.keep_path = false;
    return o;
}

// The power's relative error, F/efl - 1, stops the root find below this.
constexpr double power_tolerance = 1e-13;

} // namespace


DesignMerit::DesignMerit(const DesignTask &task, const WithField &with_field)
    : task_(task), with_field_(with_field), efl_name_(pick_efl_name(task.vary)),
      length_(max_aperture(task.element))
{
    for (const DesignName name : task.vary)
        if (name != efl_name_)
            free_.push_back(name);
    const double aperture = task.beam.aperture > 0 ? task.beam.aperture : default_aperture(task.element);
    rays_ = static_cast<int>(pupil_grid(aperture, task.beam.pupil).size());
    rows_ = (task.merit == Merit::spot ? 2 * rays_ : rays_) + 1;
    sense_ = task.limits.sense;
}

double DesignMerit::power_error(const Design &design)
{
    if (!why_invalid(design.element).empty())
        return std::nan("");
    const FocusOptions o = first_order_options(task_.beam);
    if (!why_invalid(o.trace, design.element).empty() || !why_invalid(o, design.element).empty())
        return std::nan("");
    double efl = std::nan("");
    with_field_(design.profile, [&](const IndexField &field) {
        efl = analyse_focus(field, design.element, o).first.efl;
    });
    ++focus_runs;
    return task_.efl / efl - 1;
}

// The secant method on g(v) = F / efl(v) - 1, nearly linear in n0 (for a
// glass ball 1/efl = 2 (n - 1) / (n R)), its first step by the slope the
// last root find ended with; a step that finds no focal length is halved
// back towards the last point that had one.  It stops once g is below
// power_tolerance or a step no longer shrinks it (the traced EFL's own
// noise, about 1e-14).
bool DesignMerit::solve_efl(Design &design, std::string &why)
{
    const char *name = design_name(efl_name_);
    double v0 = have_guess_ ? guess_ : scaled_value(design, efl_name_, length_);
    set_scaled(design, efl_name_, v0, length_);
    double g0 = power_error(design);
    if (!std::isfinite(g0) && have_guess_) {
        set_scaled(design, efl_name_, v0 = scaled_value(design, efl_name_, length_), length_);
        g0 = power_error(design);
    }
    if (!std::isfinite(g0)) {
        why = std::string("no focal length where the root find on ") + name + " starts";
        return false;
    }
    double step = std::clamp(-g0 * slope_, -0.25, 0.25);
    int stalled = 0; // steps in a row that did not make |g| smaller
    for (int i = 0; i < 30 && std::fabs(g0) > power_tolerance && step != 0 && stalled < 3; ++i) {
        Design trial = design;
        const double v1 = v0 + step;
        set_scaled(trial, efl_name_, v1, length_);
        const double g1 = power_error(trial);
        if (!std::isfinite(g1)) {
            step /= 2;
            ++stalled;
            continue;
        }
        if (!(std::fabs(g1) < std::fabs(g0)) && std::fabs(g0) < 1e-11)
            break; // at the noise floor
        stalled = std::fabs(g1) < std::fabs(g0) ? 0 : stalled + 1;
        if (g1 != g0)
            slope_ = (v1 - v0) / (g1 - g0);
        design = trial;
        v0 = v1;
        g0 = g1;
        step = std::clamp(-g0 * slope_, -0.25, 0.25);
    }
    if (!(std::fabs(g0) <= 1e-11)) {
        why = "the EFL " + format_double(task_.efl) + " is not reached by varying " + name +
              " (the nearest: " + format_double(task_.efl / (1 + g0)) + ")";
        return false;
    }
    guess_ = v0;
    have_guess_ = true;
    return true;
}

LimitValues DesignMerit::limit_values(const Design &design) const
{
    LimitValues v;
    const RadialExtent extent = radial_extent(design.element, design.profile);
    if (task_.limits.range) {
        const Extremes n = index_extremes(design.profile, extent);
        // Aimed inside by the tolerance, so that what the multipliers
        // leave of a breach still lies within the limit.
        v.above_max = n.high - (task_.limits.max - limit_tolerance);
        v.below_min = (task_.limits.min + limit_tolerance) - n.low;
    }
    if (task_.limits.monotone) {
        const Extremes s = slope_extremes(design.profile, extent);
        // Falling: n' <= 0 everywhere; rising: n' >= 0.  Scaled by L to an index.
        // Not aimed inside: n'(0) = 0 wherever a1 = 0, and that is steady.
        v.against = (sense_ < 0 ? s.high : -s.low) * length_;
    }
    return v;
}

void DesignMerit::residuals(const FocusResult &r, Evaluation &e) const
{
    const double scale = 1 / std::sqrt(static_cast<double>(rays_));
    const double penalty = (task_.merit == Merit::wavefront ? ray_penalty : length_) * scale;
    e.rows.assign(static_cast<std::size_t>(rows_), penalty);
    // The last row: the rays focus traced besides the beam's that failed,
    // as many failed beam rays.
    int failed = 0;
    for (const auto &[status, count] : r.failures)
        failed += count;
    for (const RayTrace &t : r.beam)
        failed -= reaches_image(t) ? 0 : 1;
    e.rows.back() = penalty * std::sqrt(static_cast<double>(std::max(failed, 0)));
    const bool free_plane = !task_.image_at;
    const double plane = free_plane ? r.best_focus : *task_.image_at;
    if (!std::isfinite(plane) || static_cast<int>(r.beam.size()) != rays_)
        return;
    Vec3 centroid = centroid_at(r.beam, plane);
    if (!std::isfinite(centroid.x))
        return;
    centroid.z = plane;
    if (task_.merit == Merit::spot) {
        for (std::size_t i = 0; i < r.beam.size(); ++i)
            if (reaches_image(r.beam[i])) {
                const Vec3 p = point_at(r.beam[i], plane);
                e.rows[2 * i] = (p.x - centroid.x) * scale;
                e.rows[2 * i + 1] = (p.y - centroid.y) * scale;
            }
        return;
    }
    const std::vector<double> opd = free_plane ? r.pupil_wavefront.opd : opd_about(r, centroid);
    const std::vector<double> w = remove_piston_tilt(r.pupil_wavefront.normalised, opd);
    for (std::size_t i = 0; i < w.size(); ++i)
        if (std::isfinite(w[i]))
            e.rows[i] = w[i] * scale;
}

DesignMerit::Evaluation DesignMerit::evaluate(const Design &base, const std::vector<double> &x)
{
    Evaluation e;
    e.design = design_at(base, free_, x, length_);
    if (const std::string why = why_invalid(e.design.element); !why.empty())
        e.why_not = why;
    else
        solve_efl(e.design, e.why_not);
    trace_merit(e);
    return e;
}

DesignMerit::Evaluation DesignMerit::evaluate_as_is(const Design &design)
{
    Evaluation e;
    e.design = design;
    e.why_not = why_invalid(design.element);
    trace_merit(e);
    return e;
}

void DesignMerit::trace_merit(Evaluation &e)
{
    ++evaluations;
    const double fail = (task_.merit == Merit::wavefront ? ray_penalty : length_) / std::sqrt(double(rays_));
    e.rows.assign(static_cast<std::size_t>(rows_), fail);
    if (e.why_not.empty()) {
        const FocusOptions o = merit_options(task_.beam);
        if (const Invalid why = why_invalid(o, e.design.element); !why.empty()) {
            e.why_not = why.reason;
        } else {
            with_field_(e.design.profile, [&](const IndexField &field) {
                residuals(analyse_focus(field, e.design.element, o), e);
            });
        }
    }
    double sum = 0;
    for (const double v : e.rows)
        sum += v * v;
    e.merit = std::sqrt(sum);
    e.limits = limit_values(e.design);
}

} // namespace grin
