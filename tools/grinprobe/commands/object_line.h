// object_line.h -- the options that put a point object at a finite
// distance and place the stop, and their checks against the element.
#ifndef GRINPROBE_OBJECT_LINE_H
#define GRINPROBE_OBJECT_LINE_H

#include <string>
#include <vector>

#include "cli_table.h"

namespace grin {

// Each option's value read into the beam's options; throws ParseError.
void read_object_distance(FocusOptions &options, const std::string &v);
void read_stop(FocusOptions &options, const std::string &v);

// --object-distance D, --stop front|centre|back|Z, for the beam of the
// settings named by their member of Invocation.
template <auto settings>
std::vector<Option> object_options()
{
    return {{"--object-distance", "D", "a point object on the axis D in front of the first vertex (default infinity)",
             false, [](Parse &p, const std::string &v) { read_object_distance((p.inv.*settings).options, v); }},
            {"--stop", "front|centre|back|Z", "where the aperture stop sits on the axis (default: as the beam)", false,
             [](Parse &p, const std::string &v) { read_stop((p.inv.*settings).options, v); }}};
}

// The degrees of --field 0,5,10 (up to max_fields).
std::vector<double> parse_fields(const std::string &text);

// The object in front of the element, an image plane (image_at; NaN:
// none given) behind it.  Throws UsageError.
void check_object(const Parse &p, const Element &element, const FocusOptions &options, double image_at);

} // namespace grin

#endif
