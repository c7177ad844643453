// focus_fields.h -- focus over several fields and one image plane, for
// programs and for people.
#ifndef GRINPROBE_FOCUS_FIELDS_H
#define GRINPROBE_FOCUS_FIELDS_H

#include <ostream>

#include "fields.h"
#include "focus_command.h"
#include "json_output.h"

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

} // namespace grin

#endif
