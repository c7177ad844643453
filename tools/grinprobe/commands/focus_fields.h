// focus_fields.h -- focus over several fields and one image plane, for
// programs and for people.
#ifndef GRINPROBE_FOCUS_FIELDS_H
#define GRINPROBE_FOCUS_FIELDS_H

#include <ostream>

#include "fields.h"
#include "focus_command.h"
#include "json_output.h"
#include "plugin.h"

namespace grin {

// Whether the run has them: a list of fields or an image plane given.
bool has_fields(const FocusSettings &settings);

// The fields of the settings (the one field when only --image-at is given).
std::vector<double> fields_of(const FocusSettings &settings);

// image_plane and fields [{field, chief_ray {exit, direction},
// best_focus {y, z}, tangential_focus {y, z}, sagittal_focus {y, z},
// chief_height, paraxial_height, distortion, spot {rms, geometric}}].
void put_fields_json(Json &doc, const FieldsResult &r);

void print_fields_text(const FieldsResult &r, int digits, std::ostream &out);

// Per field, the chief ray's height in the image plane at the longest
// wavelength less that at the shortest, each traced through its own block
// (NaN where a chief ray did not get through).
std::vector<double> lateral_colour(const Plugin &plugin, const FocusSettings &settings, const FieldsResult &r);

// lateral_colour [{field, value}], added to doc.
void put_lateral_colour_json(Json &doc, const FieldsResult &r, const std::vector<double> &colour);
void print_lateral_colour_text(const FieldsResult &r, const std::vector<double> &colour, int digits,
                               std::ostream &out);

} // namespace grin

#endif
