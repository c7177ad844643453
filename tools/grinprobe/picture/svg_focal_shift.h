// svg_focal_shift.h -- the chromatic focal shift as a panel of a page (the
// focus and the image page draw it alike): the paraxial and the best focus
// z against wavelength.
#ifndef GRINPROBE_SVG_FOCAL_SHIFT_H
#define GRINPROBE_SVG_FOCAL_SHIFT_H

#include <ostream>
#include <string>
#include <vector>

#include "svg.h"
#include "svg_plot.h"

namespace grin {

// x = wavelength in um, y = focus z, sorted by wavelength; a wavelength
// without that focus is left out.  Empty: one wavelength, no panel.
struct FocalShift {
    std::vector<PlotPoint> paraxial, best;
    bool empty() const { return paraxial.empty() && best.empty(); }
};

// The frame's window fitted to the points, a tenth spare on each side.
void fit_focal_shift(svg::PlotFrame &frame, const FocalShift &shift);

// Grid, both curves with a dot on each point (clipped to <clipPath id>),
// the frame with "wavelength (um)" and "focus z (mm)", and the legend
// under the x label (from 50 left of the frame), its baseline at bottom + 58.  The page writes the
// panel's title.
void write_focal_shift(std::ostream &out, const svg::PlotFrame &frame, const FocalShift &shift,
                       const std::string &clip_id);

} // namespace grin

#endif
