// image_fields.h -- image over several fields in one image plane, for
// programs and for people.
#ifndef GRINPROBE_IMAGE_FIELDS_H
#define GRINPROBE_IMAGE_FIELDS_H

#include <ostream>
#include <vector>

#include "field_image.h"
#include "json_output.h"

namespace grin {

struct ImageFieldsRun {
    double image_plane = 0;
    std::vector<FocusResult> beams; // each field's, on the grid its image took
    std::vector<FieldImage> fields;
};

// The Noll (or Fringe) terms: [{j, n, m, waves}].
Json zernike_json(const ZernikeFit &fit);

// The MTF at the share s of the cutoff: linear between the two computed
// frequencies about it, the diffraction limit exact.
MtfRow mtf_at(const std::vector<MtfRow> &mtf, double s);

// image_plane and fields [{field, chief_ray {exit, direction}, best_focus
// {y, z}, image_point {x, y}, wavefront {rms, pv}, zernike [...], strehl,
// mtf [{frequency, tangential, sagittal, diffraction_limit}]}].
void put_image_fields_json(Json &doc, const ImageFieldsRun &run);

// A row per field: image height, RMS wavefront, Strehl ratio, MTF at
// 0.2, 0.5 and 0.8 of the cutoff.
void print_image_fields_text(const ImageFieldsRun &run, std::ostream &out);

} // namespace grin

#endif
