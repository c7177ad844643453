// image_figure.h -- the figures of an image run as the data of its picture
// (svg_image.h).
#ifndef GRINPROBE_IMAGE_FIGURE_H
#define GRINPROBE_IMAGE_FIGURE_H

#include <string>

#include "colour.h"
#include "focus.h"
#include "image.h"
#include "polychromatic.h"
#include "svg_image.h"

namespace grin {

// The PSF cropped to where its light is, the MTF, the Noll terms named,
// the planes through focus with the best and the diffraction focus
// marked.  title and subtitle say what was imaged (the element, the
// beam); a line of the headline figures is added under the subtitle.
ImageFigure make_image_figure(const ImageResult &result, const std::string &title, const std::string &subtitle);

// The row drawn with several wavelengths: the polychromatic MTF, and the
// chromatic focal shift of focus_results (one per wavelength, in order).
void add_colour_panels(ImageFigure &figure, const std::vector<Wavelength> &wavelengths,
                       const std::vector<FocusResult> &focus_results, const PolychromaticImage &polychromatic);

} // namespace grin

#endif
