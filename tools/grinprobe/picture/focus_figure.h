// focus_figure.h -- the figures of a focus run as the data of its picture.
#ifndef GRINPROBE_FOCUS_FIGURE_H
#define GRINPROBE_FOCUS_FIGURE_H

#include "colour.h"
#include "fields.h"
#include "focus.h"
#include "svg_focus.h"
#include "trace_figure.h"

namespace grin {

// The section (drawn as trace draws it, from the beam's meridional fan),
// the marks on the axis, the aberration curve, the ray fan and the spot at
// best focus.  The fan in `result` was traced with its paths kept, the
// i-th of fan_rays as result.fan[i]; index is the section's index map.
FocusFigure make_focus_figure(const SectionSubject &subject, const SampledGrid &index, const std::vector<Ray> &fan_rays,
                              const FocusResult &result);

// The field-curvature panel's data: each field's tangential and sagittal
// focus z, the common image plane, and each field's spot in it.
FieldCurvature field_curvature(const FieldsResult &fields);

// The chromatic focal shift: results[i] traced at wavelengths[i], sorted
// by wavelength.
FocalShift focal_shift(const std::vector<Wavelength> &wavelengths, const std::vector<FocusResult> &results);

} // namespace grin

#endif
