// svg_image.h -- the one-page picture of an element as an imager: the
// PSF on a log scale with the Airy radius marked, the MTF against the
// diffraction limit, the Zernike terms as named bars, and the curves
// through focus.
//
// Plain data, like svg.h: make_image_figure (image_figure.h) fills it from
// an image run's figures, the SVG writer draws it; neither knows how the
// other works.
#ifndef GRINPROBE_SVG_IMAGE_H
#define GRINPROBE_SVG_IMAGE_H

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "svg.h"
#include "svg_focal_shift.h"

namespace grin {

struct ZernikeBar {
    std::string label; // "4 defocus"
    double waves;
    bool moves_only = false; // piston and tilt: drawn grey
};

// A plane worth marking through focus ("best focus").
struct FocusMarker {
    std::string label;
    double z;
};

struct ImageFigure {
    std::string title;    // first line, bold
    std::string subtitle; // under it; lines separated by '\n'

    // The PSF in micrometres about the reference point (x across, y up),
    // in units of a perfect pupil's peak; drawn as log10 from
    // psf_floor_decades below 1 up to 1.
    SampledGrid psf;
    double psf_floor_decades = 5;
    double airy_radius_um = 0; // the circle drawn
    std::string psf_note;      // in the panel's corner ("Strehl 0.93")

    // MTF: frequency in cycles/mm against modulation.
    std::vector<PlotPoint> mtf_tangential, mtf_sagittal, mtf_limit;

    // Zernike terms, in order; the panel's title names the set.
    std::string zernike_title; // "Zernike terms (Noll), waves"
    std::string zernike_note;  // "fit residual ..."
    std::vector<ZernikeBar> zernike;

    // Through focus: z against the RMS spot (um), the RMS wavefront
    // (waves) and the Strehl ratio.
    std::vector<PlotPoint> rms_spot_um, rms_wavefront, strehl;
    std::vector<FocusMarker> focus_marks;
    // The highest Strehl ratio (z, ratio), ringed; NaN: none.
    PlotPoint strehl_peak{std::nan(""), std::nan("")};

    // With several wavelengths, a row at the foot: the polychromatic MTF
    // (the weighted sum's, beside the weighted perfect pupils') and the
    // chromatic focal shift.  Empty: no such row.
    std::vector<PlotPoint> poly_mtf_tangential, poly_mtf_sagittal, poly_mtf_limit;
    FocalShift colour;
};

void write_image_svg(std::ostream &out, const ImageFigure &figure);

} // namespace grin

#endif
