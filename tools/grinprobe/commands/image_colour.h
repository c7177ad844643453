// image_colour.h -- image at several wavelengths: each wavelength's image
// of its own beam, and the polychromatic one (polychromatic.h).
#ifndef GRINPROBE_IMAGE_COLOUR_H
#define GRINPROBE_IMAGE_COLOUR_H

#include <ostream>
#include <string>
#include <vector>

#include "focus_colour.h"
#include "image.h"
#include "image_command.h"
#include "polychromatic.h"

namespace grin {

struct ImageColourRun {
    ColourRun focus;
    std::vector<ImageResult> images; // one per wavelength
    PolychromaticImage polychromatic;
    std::string why_not; // why a wavelength has no image; nothing else is filled then
    bool sampling_refused = false; // why_not is the rays' sampling: a usage error, as for one wavelength
};

// `primary` and `primary_image` are the primary wavelength's.
ImageColourRun run_image_colour(const Plugin &plugin, const ImageSettings &settings, const FocusResult &primary,
                                const ImageResult &primary_image, const ImageOptions &options);

// wavelengths [{wavelength, weight, n0, coef, efl, paraxial_focus,
// best_focus, strehl, cutoff, airy_radius, radius_50, radius_80}],
// primary_wavelength, axial_colour, secondary_spectrum and polychromatic
// {strehl, mtf [{frequency, tangential, sagittal, diffraction_limit}],
// encircled_energy [{radius, fraction}], radius_50, radius_80}.
void put_image_colour_json(Json &doc, const ImageSettings &settings, const ImageColourRun &run);

void print_image_colour_text(const ImageSettings &settings, const ImageColourRun &run, std::ostream &out);

} // namespace grin

#endif
