// svg_focus.h -- the one-page picture of what an element does to a beam:
// its section with the rays and the first-order marks, the longitudinal
// spherical aberration, the transverse ray fan and the spot at best focus.
//
// Plain data, like svg.h: make_focus_figure (focus_figure.h) fills it from
// a focus run's rays, the SVG writer draws it; neither knows how the other
// works.  Lengths are in the element's units, z along the axis.
#ifndef GRINPROBE_SVG_FOCUS_H
#define GRINPROBE_SVG_FOCUS_H

#include <ostream>
#include <string>
#include <vector>

#include "svg.h"
#include "svg_focal_shift.h"

namespace grin {

// A position on the axis worth marking in the section ("paraxial focus").
struct AxisMark {
    std::string label;
    double z;
};

// Several fields on one image plane: each field's tangential and sagittal
// focus z against its angle (x = field in degrees, y = z, by field; a
// field without foci is left out), the plane itself, and each field's spot
// in that plane about its own centroid, in the order of the fields.
// Empty: one field, no such panels.
struct FieldSpot {
    double field_deg;
    std::vector<PlotPoint> points;
    double rms;
};
struct FieldCurvature {
    std::vector<PlotPoint> tangential, sagittal;
    double image_plane = 0;
    bool has_plane = false;
    std::vector<FieldSpot> spots; // in the order of the fields
};

struct FocusFigure {
    // The y-z section as the trace command draws it (outline, index map,
    // rays), with the window widened to show the focus.
    TraceFigure section;
    // Marks on the axis: the profile's centre, the paraxial and the best
    // focus, the front and back principal planes.
    std::vector<AxisMark> marks;

    // Longitudinal spherical aberration: ray height in the entrance beam
    // against (axis crossing - paraxial focus), from the axis out; where
    // there is no paraxial focus (lsa_is_crossing), against the axis
    // crossing itself.  height ascending.
    std::vector<PlotPoint> lsa; // x = lsa or crossing z, y = height
    bool lsa_is_crossing = false;

    // Transverse ray fan at the best-focus plane: pupil height (x) against
    // the meridional ray's height in that plane less the chief ray's (y).
    std::vector<PlotPoint> ray_fan;

    // The spot at best focus: each pupil ray's (x, y) in the image plane,
    // about the centroid, and the RMS radius drawn as a circle.
    std::vector<PlotPoint> spot;
    double spot_rms = 0;
    std::string spot_label; // e.g. "best focus z = 4.1234"

    // With several fields, or several wavelengths: a row of panels under
    // the three above, and the fields' spots under it.
    FieldCurvature fields;
    FocalShift colour; // svg_focal_shift.h
};

// Writes the whole page to out.
void write_focus_svg(std::ostream &out, const FocusFigure &figure);

} // namespace grin

#endif
