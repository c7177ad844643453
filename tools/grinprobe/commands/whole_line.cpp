// whole_line.cpp -- what only the whole command line can tell, checked once
// every option is in: one element, not two, made whole around the profile;
// a fan or one ray; a pupil grid that can fix the Zernike terms; data or
// a law.  Whether the optics can use the values the optics say
// (why_invalid); the option named first in a message is the one that gave
// the value at fault.
#include <climits>
#include <cstdint>
#include <cmath>
#include <string>

#include "whole_line.h"

#include "cli_table.h"
#include "colour_line.h"
#include "object_line.h"
#include "format.h"
#include "usage_error.h"

namespace grin {

namespace {

// The option of `command` that gives the quantity; "" for none.
const char *option_of(Invalid::Quantity quantity, Command command)
{
    using Q = Invalid::Quantity;
    switch (quantity) {
    case Q::fan_count: return "--fan";
    case Q::angle: return find_option(*find_command(command), "--field") ? "--field" : "--angle";
    case Q::step: return "--step";
    case Q::tolerance: return "--tol";
    case Q::outside_index: return "--outside";
    case Q::max_steps: return "--max-steps";
    case Q::aperture: return "--aperture";
    case Q::pupil: return "--pupil";
    case Q::wavelength: return "--wavelength";
    case Q::sampling:
    case Q::none: break;
    }
    return "";
}

// "trace --fan: ...", or "trace: ..." when no option gave the value.
UsageError refusal(Command command, const std::string &option, const std::string &reason)
{
    return UsageError(command, std::string(command_name(command)) + (option.empty() ? "" : " " + option) + ": " +
                                   reason);
}

// The element of --ball or --lens (a ball about the profile's centre by
// default), made whole and checked.
void make_element(Parse &p, Element &element)
{
    const Command command = p.inv.command;
    const auto given = [&](const char *name) { return p.given.count(name) != 0; };
    const auto error = [&](const std::string &message) {
        return UsageError(command, command_name(command) + std::string(message[0] == ':' ? "" : " ") + message);
    };

    if (given("--ball") && given("--lens"))
        throw error("--ball, --lens: one element at a time, not both");
    if (given("--lens")) {
        element.kind = Element::Kind::lens;
        if (p.inv.profile.coef[4] == 0)
            throw error("--lens: k = 0 puts the profile's centre at infinity, where the plug-in's n grad n "
                        "is NaN; give --coef a small k instead (k = 1e-6 puts the centre at z = 1e6)");
    } else {
        // A ball is centred on the profile: (0, 0, 1/k).
        const double zc = 1 / p.inv.profile.coef[4];
        if (!std::isfinite(zc))
            throw error(std::string(given("--ball") ? "--ball: a ball" : ": no --ball R or --lens T,C1,C2,SD, and the default ball") +
                        " is centred on the profile's centre (0, 0, 1/k), and k = " + format_double(p.inv.profile.coef[4]) +
                        " puts that at infinity; give --coef a non-zero k, or trace a --lens");
        element.kind = Element::Kind::ball;
        element.ball.centre = {0, 0, zc};
        if (!given("--ball"))
            element.ball.radius = std::fabs(zc);
    }
    const std::string why = why_invalid(element);
    if (!why.empty())
        throw error(std::string(given("--lens") ? "--lens: " : given("--ball") ? "--ball: " : ": the default ball: ") + why);
}

} // namespace

void check_trace_line(Parse &p)
{
    TraceSettings &trace = p.inv.trace;
    const auto given = [&](const char *name) { return p.given.count(name) != 0; };
    const auto error = [](const std::string &message) {
        return UsageError(Command::trace, "trace" + std::string(message[0] == ':' ? "" : " ") + message);
    };
    make_element(p, trace.element);

    const bool one_ray = given("--from") || given("--dir");
    if (one_ray && given("--fan"))
        throw error("--fan, --from: a fan or one ray, not both");
    if (one_ray && given("--angle"))
        throw error("--angle: tilts a fan; give the single ray's direction with --dir");
    if (given("--from") != given("--dir"))
        throw error(given("--from") ? "--from: needs --dir dx,dy,dz too" : "--dir: needs --from x,y,z too");
    trace.single = one_ray;
    // What the tracer can trace is the tracer's to say.
    if (one_ray) {
        if (const std::string why_ray = why_invalid(trace.ray); !why_ray.empty())
            throw error("--dir: " + why_ray);
    } else if (const Invalid why_fan = why_invalid_fan(trace.fan, trace.angle_deg); !why_fan.empty()) {
        throw refusal(Command::trace, option_of(why_fan.quantity, Command::trace), why_fan.reason);
    }
    if (given("--tol") && given("--step"))
        throw error("--tol, --step: --tol adjusts the step, --step fixes it; give one");
    const TraceOptions options = ray_options(trace);
    const Invalid why = why_invalid(options, trace.element);
    if (why.empty())
        return;
    // When only the steps a ray may take are too few, say where they come from.
    TraceOptions unlimited = options;
    unlimited.max_steps = INT_MAX;
    const bool too_few = why_invalid(unlimited, trace.element).empty();
    const int rays = ray_count(trace);
    throw refusal(Command::trace, option_of(why.quantity, Command::trace),
                  why.reason + (too_few ? " (--max-steps " + std::to_string(trace.max_steps) +
                                              " is for the whole run, shared by " + std::to_string(rays) +
                                              (rays == 1 ? " ray)" : " rays)")
                                        : std::string()));
}

namespace {

// A beam focus can trace through the element: its rays' settings, then the
// beam's own.
void check_beam(Command command, const FocusOptions &options, const Element &element)
{
    for (const Invalid &why : {why_invalid(options.trace, element), why_invalid(options, element)})
        if (!why.empty())
            throw refusal(command, option_of(why.quantity, command), why.reason);
}

// A --table is written as CSV: the format it implies, or a refusal of
// another one given.
void check_table(Parse &p)
{
    if (!p.given.count("--table"))
        return;
    if (p.given.count("--format") && p.inv.format != Format::csv)
        throw refusal(p.inv.command, "--table", "writes its table as CSV: give --format csv, or no --format");
    p.inv.format = Format::csv;
}

} // namespace

void check_focus_line(Parse &p)
{
    FocusSettings &focus = p.inv.focus;
    make_colour(p, focus.colour, focus.options);
    make_element(p, focus.element);
    check_beam(Command::focus, focus.options, focus.element);
    check_object(p, focus.element, focus.options, focus.image_at);
    check_table(p);
}

// As focus's beam, and a grid whose rays can fix the 37 Zernike terms.
void check_image_line(Parse &p)
{
    ImageSettings &image = p.inv.image;
    image.pupil_given = p.given.count("--pupil") != 0;
    make_colour(p, image.colour, image.options);
    make_element(p, image.element);
    check_beam(Command::image, image.options, image.element);
    check_object(p, image.element, image.options, image.image_at);
    check_table(p);
    if (const std::string why = why_image_pupil_too_small(image.options.pupil, image.fringe); !why.empty())
        throw refusal(Command::image, "--pupil", why);
}

void check_fit_line(Parse &p)
{
    FitSettings &fit = p.inv.fit;
    const auto given = [&](const char *name) { return p.given.count(name) != 0; };
    const auto error = [](const std::string &message) { return UsageError(Command::fit, "fit " + message); };

    const bool law = given("--law");
    if (law == given("--data"))
        throw error(law ? "--data, --law: data or a law, not both"
                        : "--data, --law: give --data FILE or --law luneburg|fisheye --radius R");
    if (law && !given("--radius"))
        throw error("--law: needs --radius R, the radius the law spans");
    for (const char *name : {"--radius", "--outside", "--samples"})
        if (!law && given(name))
            throw error(std::string(name) + ": belongs to a --law; data carry their own r and n");
    if (!given("--k")) {
        if (!law)
            throw error("--data: needs --k K, the curvature that goes into the block (it also puts the centre "
                        "of x,y,z data at (0, 0, 1/K))");
        fit.k = 1 / fit.radius;
        if (!std::isfinite(fit.k))
            throw error("--radius: 1/R is too large for a curvature; give --k K");
    }
    if (fit.held.free_count() == 0)
        throw error("--fix: holds every term, so nothing is left to fit");
}

// An element and a beam as focus's, an EFL, names that suit the element.
void check_design_line(Parse &p)
{
    DesignSettings &design = p.inv.design;
    const auto given = [&](const char *name) { return p.given.count(name) != 0; };
    make_element(p, design.element);
    check_beam(Command::design, design.options, design.element);
    if (!given("--efl"))
        throw refusal(Command::design, "--efl", "needs the focal length wanted, e.g. --efl 2.6");
    if (!given("--vary"))
        throw refusal(Command::design, "--vary", "needs the names to vary, e.g. --vary n0,a2,a4");
    const Bounds extent = bounds(design.element);
    if (design.image_at && *design.image_at > extent.z_min && *design.image_at < extent.z_max)
        throw refusal(Command::design, "--image-at",
                      "the plane z = " + format_double(*design.image_at) + " cuts the element (z " +
                          format_double(extent.z_min) + " to " + format_double(extent.z_max) +
                          "); give a plane behind it, z >= " + format_double(extent.z_max));
    DesignTask task;
    task.element = design.element;
    task.efl = design.efl;
    task.vary = design.vary;
    task.limits = design.limits;
    if (const std::string why = why_invalid(task); !why.empty())
        throw UsageError(Command::design, "design " + why);
    // A --timeout given bounds the search too; the default bounds one call only.
    design.seconds = given("--timeout") ? p.inv.timeout : 0;
}

// As image's beam, tolerances on parameters the element has, and a limit
// for a criterion that has no default.
void check_tolerance_line(Parse &p)
{
    ToleranceSettings &tol = p.inv.tolerance;
    const auto given = [&](const char *name) { return p.given.count(name) != 0; };
    make_element(p, tol.element);
    check_beam(Command::tolerance, tol.options, tol.element);
    if (const std::string why = why_tolerance_pupil_too_small(tol.options.pupil); !why.empty())
        throw refusal(Command::tolerance, "--pupil", why);
    if (!given("--tolerances"))
        throw refusal(Command::tolerance, "--tolerances",
                      "give the +-D of each parameter that is off, e.g. --tolerances n0=0.0005,a2=2e-5,radius=0.005");
    for (int k = 0; k < parameter_count; ++k) {
        const Parameter q = static_cast<Parameter>(k);
        if (tol.tolerances.given[k] && !applies(q, tol.element.kind))
            throw refusal(Command::tolerance, "--tolerances",
                          std::string(parameter_name(q)) + " is not a parameter of a " +
                              (tol.element.kind == Element::Kind::ball ? "ball (it has radius)" : "lens (it has t, c1, c2)"));
    }
    // Every part takes the nominal part's beam, and must be able to.
    if (!(tol.options.aperture > 0))
        tol.options.aperture = default_aperture(tol.element);
    if (const std::string why = why_impossible({p.inv.profile, tol.element}, tol.tolerances, tol.options);
        !why.empty())
        throw refusal(Command::tolerance, "--tolerances", why + "; give a smaller tolerance");
    if (std::isnan(tol.limit) && std::isnan(default_limit(tol.criterion)))
        throw refusal(Command::tolerance, "--limit",
                      std::string("--criterion ") + criterion_name(tol.criterion) + " needs a limit: " +
                          (tol.criterion == Criterion::efl ? "--limit 0.01 passes parts whose EFL is within 0.01 of the nominal"
                                                           : "--limit 0.001 passes parts whose RMS spot is at most 0.001"));
    if (tol.first_trial > UINT64_MAX / 2 - tol.trials)
        throw refusal(Command::tolerance, "--first-trial", "the trials' numbers run past 2^63");
}

void check_whole_line(Parse &p)
{
    const CommandEntry &entry = *find_command(p.inv.command);
    if (p.inv.plugin.empty())
        throw UsageError(p.inv.command, std::string(entry.name) + ": missing the PLUGIN argument (a path)");
    if (entry.check_line)
        entry.check_line(p);
}

} // namespace grin
