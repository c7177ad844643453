// whole_line.cpp -- what only the whole command line can tell, checked once
// every option is in.
#include <climits>
#include <cmath>
#include <string>

#include "cli_table.h"
#include "escape.h"
#include "format.h"
#include "usage_error.h"

namespace grin {

// ---- after every option is in: what only the whole line can tell -------------------

namespace {

// The element of --ball or --lens (a ball about the profile's centre by
// default), made whole and checked.
void finish_element(Parse &p, Element &element)
{
    Element &e = element;
    // The result is dereferenced at once, so this may only be called for a command that
    // find_command knows.
    const CommandEntry &entry = *find_command(p.inv.command);
    const auto given = [&](const char *name) { return p.given.count(name) != 0; };
    const auto error = [&](const std::string &message) {
        // A message that starts with a colon is joined straight to the command's name, so ": the
        // default ball: ..." reads "trace: the default ball: ..."; one that starts with an option
        // gets a space first, as in "trace --ball: ...".
        return UsageError(entry.command, entry.name + std::string(message[0] == ':' ? "" : " ") + message);
    };

    if (given("--ball") && given("--lens"))
        throw error("--ball, --lens: one element at a time, not both");
    if (given("--lens")) {
        e.kind = Element::Kind::lens;
        // coef[4] is the curvature k. Only an exact zero is refused here; the ball branch below
        // tests 1/k itself, because it needs that number as a centre.
        if (p.inv.profile.coef[4] == 0)
            throw error("--lens: k = 0 puts the profile's centre at infinity, where the plug-in's n grad n "
                        "is NaN; give --coef a small k instead (k = 1e-6 puts the centre at z = 1e6)");
    } else {
        // A ball is centred on the profile: (0, 0, 1/k).
        const double zc = 1 / p.inv.profile.coef[4];
        // The quotient overflows for a tiny k as well as for zero: k = 1e-310 would give 1e310,
        // beyond a double. An infinite k would pass, since 1/k is then 0, so finish has to refuse
        // non-finite coefficients before this runs.
        if (!std::isfinite(zc))
            throw error(std::string(given("--ball") ? "--ball: a ball" : ": no --ball R or --lens T,C1,C2,SD, and the default ball") +
                        " is centred on the profile's centre (0, 0, 1/k), and k = " + format_double(p.inv.profile.coef[4]) +
                        " puts that at infinity; give --coef a non-zero k, or trace a --lens");
        e.kind = Element::Kind::ball;
        e.ball.centre = {0, 0, zc};
        // The sign of k moves the centre, but a radius must be positive. With k = -0.5 the centre
        // is (0, 0, -2) and the default radius 2, so the surface passes through the origin.
        if (!given("--ball"))
            e.ball.radius = std::fabs(zc);
    }
    // Checked only once the kind, centre and default radius are in place, so a default ball goes
    // through the same test as one given by option.
    const std::string why = why_invalid(e);
    if (!why.empty())
        throw error(std::string(given("--lens") ? "--lens: " : given("--ball") ? "--ball: " : ": the default ball: ") + why);
}

// The element is finished first because the trace options are judged against it further down.
// After that, contradictions between options are refused before any value is tested, so a user who
// mixes a fan and a ray hears about the mixture.
void finish_trace(Parse &p)
{
    TraceSettings &t = p.inv.trace;
    const auto given = [&](const char *name) { return p.given.count(name) != 0; };
    const auto error = [](const std::string &message) {
        return UsageError(Command::trace, "trace" + std::string(message[0] == ':' ? "" : " ") + message);
    };
    finish_element(p, t.element);

    const bool one_ray = given("--from") || given("--dir");
    if (one_ray && given("--fan"))
        throw error("--fan, --from: a fan or one ray, not both");
    if (one_ray && given("--angle"))
        throw error("--angle: tilts a fan; give the single ray's direction with --dir");
    // The two flags differ exactly when one option came without the other, and the message then
    // names the one that is present. Both or neither pass.
    if (given("--from") != given("--dir"))
        throw error(given("--from") ? "--from: needs --dir dx,dy,dz too" : "--dir: needs --from x,y,z too");
    // Set before ray_options and ray_count are handed t, so that they see the settings in their
    // final form.
    t.single = one_ray;
    // What the tracer can trace is the tracer's to say.
    if (one_ray) {
        if (const std::string why_ray = why_invalid(t.ray); !why_ray.empty())
            throw error("--dir: " + why_ray);
    } else if (const std::string why_fan = why_invalid_fan(t.fan, t.angle_deg); !why_fan.empty()) {
        throw error(std::string(given("--angle") ? "--angle: " : "--fan: ") + why_fan);
    }
    if (given("--tol") && given("--step"))
        throw error("--tol, --step: --tol adjusts the step, --step fixes it; give one");
    const TraceOptions options = ray_options(t);
    const std::string options_why = why_invalid(options, t.element);
    if (!options_why.empty()) {
        // When only the steps a ray may take are too few, say where they come from.
        TraceOptions unlimited = options;
        // The same options are tried again with the step limit lifted. If the complaint goes away,
        // the limit was the only thing wrong, and the message adds where it came from: with
        // max_steps 100 and a ray_count of 200 it ends "(--max-steps 100 is for the whole run,
        // shared by 200 rays)".
        unlimited.max_steps = INT_MAX;
        const bool too_few = why_invalid(unlimited, t.element).empty();
        throw error(std::string(given("--step") ? "--step: " : "--max-steps: ") + options_why +
                    (too_few ? " (--max-steps " + std::to_string(t.max_steps) + " is for the whole run, shared by " +
                                   std::to_string(ray_count(t)) + (ray_count(t) == 1 ? " ray)" : " rays)")
                             : std::string()));
    }
}

// The beam's values against the element: the option that names the
// offending value leads the message.
void finish_focus(Parse &p)
{
    FocusSettings &f = p.inv.focus;
    finish_element(p, f.element);
    // The trace options inside the beam's options are tested on their own first, and a complaint
    // about them names no option.
    if (const std::string why_trace = why_invalid(f.options.trace, f.element); !why_trace.empty())
        throw UsageError(Command::focus, "focus: " + why_trace);
    const std::string why = why_invalid(f.options, f.element);
    if (why.empty())
        return;
    // With position 0, rfind matches only at the very start of the text, so this is a prefix test.
    // It ties the choice of option to the wording of why_invalid's reasons: one that begins
    // "pupil" is reported under --pupil, and rewording it there means changing the prefix here.
    const char *option = why.rfind("aperture", 0) == 0     ? "--aperture"
                         : why.rfind("pupil", 0) == 0      ? "--pupil"
                         : why.rfind("wavelength", 0) == 0 ? "--wavelength"
                         : why.rfind("field", 0) == 0      ? "--field"
                                                           : "";
    throw UsageError(Command::focus, std::string("focus ") + option + ": " + why);
}

// The source is settled first, data or law, because the later checks depend on it: which options
// belong, and whether k can be worked out or must be given.
void finish_fit(Parse &p)
{
    FitSettings &f = p.inv.fit;
    const auto given = [&](const char *name) { return p.given.count(name) != 0; };
    const auto error = [](const std::string &message) { return UsageError(Command::fit, "fit " + message); };

    for (const char *name : {"--n0", "--coef"})
        if (given(name))
            throw error(std::string(name) + ": fit finds n0 and the coefficients; hold one with --fix NAME=VALUE, "
                                            "give k with --k");
    const bool law = given("--law");
    // Equality catches both wrong cases at once, both options given or neither; the value of law
    // then tells which message fits.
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
        // Only a law gets this far without --k, and its --radius was required above. A radius of 2
        // gives k = 0.5; one as small as 1e-310 overflows to infinity and is refused below.
        f.k = 1 / f.radius;
        if (!std::isfinite(f.k))
            throw error("--radius: 1/R is too large for a curvature; give --k K");
    }
    // With no free term there is no unknown left to solve for, so the command stops here.
    if (f.held.free_count() == 0)
        throw error("--fix: holds every term, so nothing is left to fit");
}

} // namespace

// Runs the checks from general to particular: the plug-in path, then finite profile values, then
// the rules of trace, focus or fit. The middle step must stay ahead of the last, because
// finish_element divides by k and tests only the quotient.
void finish(Parse &p)
{
    const CommandEntry &entry = *find_command(p.inv.command);
    if (p.inv.plugin.empty())
        throw UsageError(p.inv.command, std::string(entry.name) + ": missing the PLUGIN argument (a path)");
    if (p.inv.command != Command::eval) {
        // Only eval shows what the plug-in makes of a non-finite profile.
        if (!std::isfinite(p.inv.profile.n0))
            throw UsageError(p.inv.command, std::string(entry.name) +
                                                " --n0: expected a finite number, found " + quoted(p.given["--n0"]));
        // Items are numbered from one in the message, so a bad k, which is coef[4], is reported as
        // item 5 of 5.
        for (std::size_t i = 0; i < 5; ++i)
            if (!std::isfinite(p.inv.profile.coef[i]))
                throw UsageError(p.inv.command, std::string(entry.name) + " --coef: item " + std::to_string(i + 1) +
                                                    " of 5: expected a finite number, found '" +
                                                    format_double(p.inv.profile.coef[i]) + "'");
    }
    if (p.inv.command == Command::trace)
        finish_trace(p);
    if (p.inv.command == Command::focus)
        finish_focus(p);
    if (p.inv.command == Command::fit)
        finish_fit(p);
}

} // namespace grin
