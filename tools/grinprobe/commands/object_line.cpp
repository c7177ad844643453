// object_line.cpp -- --object-distance and --stop.
#include "object_line.h"

#include <cmath>

#include "escape.h"
#include "fields.h"
#include "format.h"
#include "option_values.h"
#include "parse.h"
#include "usage_error.h"

namespace grin {

// Reads the object distance, the stop and the list of fields from option text, then checks the
// object and the image plane against the element. The readers see one value at a time and throw
// ParseError; check_object needs the element as well, so it runs once that is known and throws
// UsageError naming the command. An infinite distance is a legal value and passes, while the
// negated comparison also turns NaN away.
void read_object_distance(FocusOptions &options, const std::string &v)
{
    const double d = parse_number(v);
    if (!(d > 0))
        throw ParseError("expected a distance greater than 0 (or inf), found " + quoted(v));
    options.object_distance = d;
}

void read_stop(FocusOptions &options, const std::string &v)
{
    Stop &stop = options.stop;
    if (v == "front")
        stop.place = Stop::Place::front;
    else if (v == "centre")
        stop.place = Stop::Place::centre;
    else if (v == "back")
        stop.place = Stop::Place::back;
    else {
        try {
            // finite_number runs before the assignment, so a bad value leaves the stop as it was.
            // Its error is replaced by one that lists the accepted words too.
            stop = {Stop::Place::at, finite_number(v)};
        } catch (const ParseError &) {
            throw ParseError("expected front, centre, back or a z, found " + quoted(v));
        }
    }
}

std::vector<double> parse_fields(const std::string &text)
{
    std::vector<double> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // Without a further comma the count is npos, which takes the rest of the text. One item is
        // pushed before any exit, so the result is never empty and callers may use front().
        fields.push_back(tilt_degrees(text.substr(start, comma == std::string::npos ? comma : comma - start)));
        if (fields.size() > max_fields)
            throw ParseError("at most " + std::to_string(max_fields) + " fields, e.g. --field 0,5,10");
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return fields;
}

namespace {

// An image plane (z; NaN: none given) behind the element.
void check_image_plane(const Parse &p, const Element &element, double z)
{
    const std::string name = command_name(p.inv.command);
    if (std::isnan(z))
        return;
    const Bounds b = bounds(element);
    // Both ends count as cutting: for an element from z = 0 to 2, a plane at 2 is refused and the
    // message suggests 3.
    if (z >= b.z_min && z <= b.z_max)
        throw UsageError(p.inv.command, name + " --image-at: the plane z = " + format_double(z) +
                                             " cuts the element (z " + format_double(b.z_min) + " to " +
                                             format_double(b.z_max) + "); give a plane behind it, e.g. --image-at " +
                                             format_double(b.z_max + 1));
}

} // namespace

void check_object(const Parse &p, const Element &element, const FocusOptions &options, double image_at)
{
    check_image_plane(p, element, image_at);
    const Command command = p.inv.command;
    const std::string name = command_name(command);
    // An object at infinity has no distance to check against the element.
    const bool finite = std::isfinite(options.object_distance);
    if (finite) {
        // An empty reason means the distance is valid.
        if (const std::string why = why_invalid_object(element, options.object_distance); !why.empty())
            throw UsageError(command, name + " --object-distance: " + why + ", e.g. --object-distance 0.5");
    }
}

} // namespace grin
