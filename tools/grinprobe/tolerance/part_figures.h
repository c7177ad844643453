// part_figures.h -- the figures a tolerance run judges one part by: focus's
// EFL and best focus, and in the image plane the RMS wavefront, the RMS
// spot and the Strehl ratio.
//
// The image plane is the part's own best focus when it is refocused (the
// figures are then exactly focus's wavefront and spot and image's Strehl
// ratio), or the nominal part's best focus when it is not (the figures are
// then those image's through-focus planes give at that plane).
#ifndef GRINPROBE_PART_FIGURES_H
#define GRINPROBE_PART_FIGURES_H

#include <string>

#include "element.h"
#include "focus.h"
#include "trace.h"

namespace grin {

enum class Compensator { focus, none };

struct PartFigures {
    double efl;           // focus's, NaN without a paraxial limit
    double best_focus;    // z of focus's least RMS spot
    double wavefront_rms; // waves, piston and tilt removed, in the image plane
    double spot_rms;      // about the centroid in the image plane
    double strehl;        // the PSF's peak in the image plane
    std::string why_none; // why some figures are NaN; empty when none is
    std::string why_no_strehl; // the PSF's sampling refused (the image is geometric)
};

// The beam as the run takes it: the options of focus with one thread per
// part and no paths kept.
struct PartBeam {
    FocusOptions options;
    Compensator compensator = Compensator::focus;
    double image_plane = 0; // the nominal best focus, for Compensator::none
};

// Traces the beam through the element in the field; the beam's options
// arrive valid for the element.
PartFigures part_figures(const IndexField &field, const Element &element, const PartBeam &beam);

} // namespace grin

#endif
