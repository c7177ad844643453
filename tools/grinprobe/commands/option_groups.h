// option_groups.h -- the option rows several commands share, each defined
// once: the element (--ball, --lens), the beam's rows as focus traces it
// (--outside, --aperture, --pupil, --field, --wavelength, --tol,
// --threads) and the picture (--svg).  Each is made for the settings it
// fills, named by their member of Invocation: element_rows<&Invocation::focus>().
// Where the help says more of one command than of another, the words are
// the caller's.
#ifndef GRINPROBE_OPTION_GROUPS_H
#define GRINPROBE_OPTION_GROUPS_H

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "beam_tables.h"
#include "cli_table.h"
#include "escape.h"
#include "focus.h"
#include "nearest_name.h"
#include "object_line.h"
#include "option_values.h"
#include "parse.h"

namespace grin {

// A number as the help shows it: the shortest form that reads back, its
// exponent without a '+' or leading zeros ("1e-9", "1e8").
std::string shown(double v);
// "0,-0.025,0,0,0.5"
std::string shown(const double *values, std::size_t count);
// " (default 11)", from the settings' own default.
std::string by_default(double v);

// The groups one after another, as a command lists its options.
std::vector<Option> joined(std::initializer_list<std::vector<Option>> groups);

// --ball R, --lens T,C1,C2,SD.
template <auto settings>
std::vector<Option> element_rows()
{
    return {{"--ball", "R", "a ball of radius R about (0, 0, 1/k)", false,
             [](Parse &p, const std::string &v) { (p.inv.*settings).element.ball.radius = positive_number(v); }},
            {"--lens", "T,C1,C2,SD", "thickness, curvatures (0 = plane), semi-diameter", false,
             [](Parse &p, const std::string &v) {
                 const std::vector<double> l = finite_list(v, 4);
                 (p.inv.*settings).element.lens = {l[0], l[1], l[2], l[3]};
             }}};
}

template <auto settings>
Option outside_row()
{
    return {"--outside", "N", "index of the surrounding medium" + by_default(FocusOptions{}.trace.outside_index), false,
            [](Parse &p, const std::string &v) {
                (p.inv.*settings).options.trace.outside_index = positive_number(v);
            }};
}

// of_what: how the default's share reads on, " of the ball's\n ... radius ...)".
template <auto settings>
Option aperture_row(const std::string &of_what)
{
    // The default aperture, as a share of the ball's radius.
    const Element unit_ball{Element::Kind::ball, {{0, 0, 0}, 1}, {}};
    return {"--aperture", "A",
            "semi-diameter of the beam (default " + shown(default_aperture(unit_ball) / max_aperture(unit_ball)) +
                of_what,
            false, [](Parse &p, const std::string &v) { (p.inv.*settings).options.aperture = positive_number(v); }};
}

// help: the grid's least N and default, which differ by command.
template <auto settings>
Option pupil_row(const std::string &help)
{
    return {"--pupil", "N", help, false, [](Parse &p, const std::string &v) {
                (p.inv.*settings).options.pupil = static_cast<int>(parse_count(v, 1, max_pupil));
            }};
}

// --field DEG: one tilt.
template <auto settings>
Option field_row()
{
    return {"--field", "DEG", "tilt of the beam about the x axis, in degrees" + by_default(FocusOptions{}.field_deg),
            false,
            [](Parse &p, const std::string &v) { (p.inv.*settings).options.field_deg = tilt_degrees(v); }};
}

// --field DEG or DEG,DEG,...: the first into the options, a list of two
// or more (up to max_fields) into the settings' fields.
template <auto settings>
Option field_list_row()
{
    return {"--field", "DEG,...",
            "tilt of the beam about the x axis, in degrees; a list: each field" + by_default(FocusOptions{}.field_deg),
            false, [](Parse &p, const std::string &v) {
                const std::vector<double> fields = parse_fields(v);
                (p.inv.*settings).options.field_deg = fields.front();
                if (fields.size() > 1)
                    (p.inv.*settings).fields = fields;
            }};
}

// help: what the wavelength is for, before its unit and default.
template <auto settings>
Option wavelength_row(const std::string &help)
{
    return {"--wavelength", "UM", help + "in micrometres" + by_default(FocusOptions{}.wavelength_um), false,
            [](Parse &p, const std::string &v) { (p.inv.*settings).options.wavelength_um = positive_number(v); }};
}

template <auto settings>
Option tol_row()
{
    return {"--tol", "RAD", "error allowed in each beam ray's exit direction" + by_default(FocusOptions{}.trace.tolerance),
            false,
            [](Parse &p, const std::string &v) { (p.inv.*settings).options.trace.tolerance = tolerance_rad(v); }};
}

// help: what the threads share, and the default.
template <auto settings>
Option threads_row(const std::string &help)
{
    return {"--threads", "N", help, false, [](Parse &p, const std::string &v) {
                (p.inv.*settings).options.threads = static_cast<unsigned>(parse_count(v, 1, 256));
            }};
}

// help: what the picture draws.
template <auto settings>
Option svg_row(const std::string &help)
{
    return {"--svg", "FILE", help, false,
            [](Parse &p, const std::string &v) { (p.inv.*settings).svg_path = file_name(v); }};
}

// The default aperture's share, of which length.
inline const char *const of_ball_or_lens = " of the ball's\n                            radius or the lens's semi-diameter)";

// --table NAME: which of the command's tables the CSV holds, in full.
template <auto settings, const std::vector<std::string> &(*tables)()>
Option table_option(const char *names, const std::string &by_default)
{
    return {"--table", names, "write this table in full as CSV (default: " + by_default + ")", false,
            [](Parse &p, const std::string &v) {
                if (v.empty() || std::find(tables().begin(), tables().end(), v) == tables().end()) {
                    const std::string near = nearest_name(v, tables());
                    throw ParseError(std::string(command_name(p.inv.command)) + " has no table " + quoted(v) +
                                     (near.empty() ? "" : " (did you mean " + near + "?)") + "; it has " +
                                     table_names(tables()));
                }
                (p.inv.*settings).table = v;
            }};
}

} // namespace grin

#endif
