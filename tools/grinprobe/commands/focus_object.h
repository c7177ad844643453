// focus_object.h -- focus's figures of a point object at a finite distance
// (conjugates.h) and of the stop's image, as JSON and as text.
#ifndef GRINPROBE_FOCUS_OBJECT_H
#define GRINPROBE_FOCUS_OBJECT_H

#include <ostream>

#include "focus.h"
#include "focus_command.h"
#include "json_output.h"

namespace grin {

// Whether the run has them: a finite object distance or a stop placed.
bool has_object_figures(const FocusOptions &options);

// conjugates {object_distance, image_distance, paraxial_image,
// magnification, object_na, image_na, working_f_number} (with a finite
// object) and entrance_pupil {z, semi_diameter}, added to doc.
void put_object_json(Json &doc, const FocusOptions &options, const FocusResult &r);

void print_object_text(const FocusOptions &options, const FocusResult &r, std::ostream &out);

// Rays of the object that missed the element: the reason, or empty.
std::string why_object_missed(const FocusOptions &options, const FocusResult &r);

} // namespace grin

#endif
