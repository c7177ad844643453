// object_line.h -- the options that put a point object at a finite
// distance and place the stop, and their checks against the element.
#ifndef GRINPROBE_OBJECT_LINE_H
#define GRINPROBE_OBJECT_LINE_H

#include <vector>

#include "cli_table.h"

namespace grin {

// --object-distance D, --stop front|centre|back|Z.
const std::vector<Option> &object_options();

// The degrees of --field 0,5,10 (up to max_fields).
std::vector<double> parse_fields(const std::string &text);

// The object in front of the element, an image plane behind it.  Throws
// UsageError.
void check_object(const Parse &p, const Element &element, const FocusOptions &options);

} // namespace grin

#endif
