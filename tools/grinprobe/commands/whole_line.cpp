// whole_line.cpp -- what only the whole command line can tell, the parts
// several commands share: one element, not two, made whole around the
// profile; a beam the tracer can trace; a --table in CSV.  Whether the optics can use the values the optics say
// (why_invalid); the option named first in a message is the one that gave
// the value at fault.
#include <cmath>
#include <string>

#include "whole_line.h"

#include "cli_table.h"
#include "format.h"
#include "usage_error.h"

namespace grin {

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

void check_whole_line(Parse &p)
{
    const CommandEntry &entry = *find_command(p.inv.command);
    if (p.inv.plugin.empty())
        throw UsageError(p.inv.command, std::string(entry.name) + ": missing the PLUGIN argument (a path)");
    if (entry.check_line)
        entry.check_line(p);
}

} // namespace grin
