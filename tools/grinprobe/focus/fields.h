// fields.h -- several fields at once and one image plane.
//
// Each field is focus's beam tilted by its angle (focus.h).  For each:
//   chief ray         the ray through the entrance pupil's centre;
//   best focus        the plane across the axis of its least RMS spot, and
//                     the centroid's height there: the point (y, z);
//   tangential and    where the chief ray's neighbours at pupil points
//   sagittal foci     (0, +-e) cross each other, and where the one at (e, 0)
//                     crosses the meridional plane x = 0, e = 1e-3 A,
//                     traced to 1e-13 rad;
//   distortion        100 (y - y_p) / y_p, y the chief ray's height in the
//                     image plane, y_p the paraxial chief ray's: through the
//                     exit pupil's centre and the paraxial image point.
// The image plane is one plane across the axis for every field: the one
// that makes the sum over the fields of their mean squared spot radius
// least, unless it is given.
#ifndef GRINPROBE_FIELDS_H
#define GRINPROBE_FIELDS_H

#include <string>
#include <vector>

#include "focus.h"

namespace grin {

inline constexpr std::size_t max_fields = 64;

struct FieldPoint {
    double y, z;
};

struct FieldFigures {
    double field_deg;
    RayTrace chief;
    FieldPoint best_focus, tangential_focus, sagittal_focus;
    double chief_height, paraxial_height, distortion; // in the image plane; distortion in percent
    SpotSize spot;                                    // in the image plane
    std::string why_no_foci;
};

struct FieldsResult {
    double image_plane;
    std::string why_no_plane;
    std::vector<FieldFigures> fields;
    std::vector<FocusResult> beams; // each field's focus run
};

// `image_at` NaN: the plane of least summed spot.
FieldsResult analyse_fields(const IndexField &field, const Element &element, const FocusOptions &options,
                            const std::vector<double> &fields_deg, double image_at);

// One wavelength: its index field (its own coefficient block) and its
// weight in the common plane.
struct SpectralField {
    const IndexField *field;
    double wavelength_um, weight;
};

// Each wavelength's fields, in the order given, all judged in one plane: by
// default the one that makes the weighted sum over wavelengths and fields of
// the mean squared spot radius least, expanded about the primary's first
// field's paraxial image.  Each wavelength's best focus is expanded about
// its own, so the primary's figures are those of its run alone.
std::vector<FieldsResult> analyse_fields(const std::vector<SpectralField> &spectrum, std::size_t primary,
                                         const Element &element, const FocusOptions &options,
                                         const std::vector<double> &fields_deg, double image_at);

} // namespace grin

#endif
