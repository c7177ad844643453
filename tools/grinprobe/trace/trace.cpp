// trace.cpp -- what the tracer accepts (rays, options) and the names of
// its statuses.  The geometry is in trace_geometry.cpp, one ray's trace in
// trace_ray.cpp, fans in trace_fan.cpp.
#include "trace.h"

#include <algorithm>
#include <cmath>

#include "format.h"

namespace grin {

namespace {

// The straight path across the element, the longest a ray usually takes.
double crossing_length(const Element &element)
{
    // A lens can be much wider than it is deep, so the larger of depth and full width is taken.
    // For a ball of radius 2 the width term gives 4.
    const Bounds b = bounds(element);
    return std::max(b.z_max - b.z_min, 2 * (element.kind == Element::Kind::ball ? element.ball.radius
                                                                                 : element.lens.semi_diameter));
}

} // namespace

std::string why_invalid(const Ray &ray)
{
    if (!finite(ray.origin))
        return "ray origin " + list_text(to_array(ray.origin)) + " is not finite";
    if (!finite(ray.direction))
        return "ray direction " + list_text(to_array(ray.direction)) + " is not finite";
    // The components are compared exactly instead of testing a computed length, so a direction as
    // short as 1e-200, whose square underflows to zero, is still accepted. A NaN would pass this
    // test, which is why the finite check comes first.
    if (ray.direction.x == 0 && ray.direction.y == 0 && ray.direction.z == 0)
        return "ray direction " + list_text(to_array(ray.direction)) + " has no length";
    return {};
}

const char *to_string(RayStatus status)
{
    switch (status) {
    case RayStatus::ok:
        return "ok";
    case RayStatus::missed:
        return "missed";
    case RayStatus::vignetted:
        return "vignetted";
    case RayStatus::total_internal_reflection:
        return "total internal reflection";
    case RayStatus::step_limit:
        return "step limit";
    case RayStatus::invalid_index:
        return "invalid index";
    }
    // Reached only by a value outside the enumerators; with no default label, a compiler can warn
    // when a new status lacks a case.
    return "?";
}

double default_step(const Element &element) { return scale(element) / 64; }

// A step of 2^-36 of the largest coordinate moves a point by at least 2^16
// units in its last place.
double smallest_step(const Element &element)
{
    const Bounds b = bounds(element);
    double extent = std::max({std::fabs(b.z_min), std::fabs(b.z_max), b.y_max});
    // The limits above cover z and y only, so a ball adds its reach in x: a centre at x = 100 with
    // radius 2 gives 102.
    if (element.kind == Element::Kind::ball)
        extent = std::max(extent, std::fabs(element.ball.centre.x) + element.ball.radius);
    // An extent of 4 gives 2^-34, about 5.8e-11.
    return std::ldexp(extent, -36);
}

std::string why_invalid_tolerance(double tolerance)
{
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
    if (!(tolerance >= 1e-14 && tolerance <= 0.1))
        return format_double(tolerance) + " rad is outside 1e-14 to 0.1 (rounding sets the floor)";
    return {};
}

// The first fault found is the one reported, and the later tests rely on the earlier ones having
// passed.
Invalid why_invalid(const TraceOptions &options, const Element &element)
{
    using Q = Invalid::Quantity;
    if (!std::isfinite(options.outside_index) || !(options.outside_index > 0))
        return {Q::outside_index,
                "outside index " + format_double(options.outside_index) + " is not a finite positive number"};
    if (!std::isfinite(options.step) || options.step < 0)
        return {Q::step, "step " + format_double(options.step) + " is not a finite number >= 0"};
    if (options.max_steps < 1)
        return {Q::max_steps, "step limit " + std::to_string(options.max_steps) + " leaves no step to take"};
    // Zero selects adjusted steps, the only case in which the tolerance is checked. Returning here
    // also keeps a zero step out of the division below.
    if (options.step == 0) {
        if (const std::string why = why_invalid_tolerance(options.tolerance); !why.empty())
            return {Q::tolerance, "tolerance " + why};
        return {};
    }
    const double smallest = smallest_step(element);
    if (options.step < smallest)
        return {Q::step, "step " + format_double(options.step) +
                             " is too small to move a point of the element beyond rounding; the smallest usable step is " +
                             format_with("%.3g", smallest)};
    // Kept as a double, since the quotient can exceed an int. With a crossing of 4 and the default
    // limit of 10000000, a step of 1e-7 needs 4e7 steps and is refused, and the message suggests
    // at least 4e-7. A strongly curved path may be longer than this estimate, so passing here does
    // not rule out a step limit during the trace.
    const double needed = crossing_length(element) / options.step;
    if (needed > options.max_steps)
        return {Q::step, "step " + format_double(options.step) + " needs about " + format_with("%.3g", needed) +
                             " steps to cross the element, more than the limit of " +
                             std::to_string(options.max_steps) + " per ray; take a step of at least " +
                             format_with("%.3g", crossing_length(element) / options.max_steps)};
    return {};
}

} // namespace grin
