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

// Each wavelength's fields (in the settings' order) through its own block,
// the primary's through `primary_field`, all in one image plane.
std::vector<FieldsResult> fields_in_colour(const Plugin &plugin, const IndexField &primary_field,
                                           const FocusSettings &settings);

// Per field, the chief ray's height in the image plane at the longest
// wavelength less that at the shortest (NaN where a chief ray did not get
// through); `at` as fields_in_colour gives it.
std::vector<double> lateral_colour(const std::vector<Wavelength> &wavelengths, const std::vector<FieldsResult> &at);

// Each entry of fields gains wavelengths [{wavelength, best_focus,
// tangential_focus, sagittal_focus, distortion, spot}].
void put_fields_colour_json(Json &doc, const std::vector<Wavelength> &wavelengths, const std::vector<FieldsResult> &at);

// The fields' table with a row per field and wavelength.
void print_fields_colour_text(const std::vector<Wavelength> &wavelengths, const std::vector<FieldsResult> &at,
                              int digits, std::ostream &out);

// lateral_colour [{field, value}], added to doc.
void put_lateral_colour_json(Json &doc, const FieldsResult &r, const std::vector<double> &colour);
void print_lateral_colour_text(const FieldsResult &r, const std::vector<double> &colour, int digits,
                               std::ostream &out);

} // namespace grin

#endif
