// image_command.h -- the "image" command: one element of the plug-in's
// material judged as an imager (Zernike terms, PSF and Strehl ratio, MTF,
// encircled energy, through focus), from focus's beam, and optionally a
// picture of it.
#ifndef GRINPROBE_IMAGE_COMMAND_H
#define GRINPROBE_IMAGE_COMMAND_H

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "colour.h"
#include "exit_code.h"
#include "focus.h"
#include "image.h"
#include "format.h"
#include "plugin.h"
#include "profile.h"

namespace grin {

struct ImageSettings {
    Element element{};
    FocusOptions options{}; // the beam, as focus takes it
    bool fringe = false;    // --zernike fringe: the Fringe terms as well
    std::string svg_path;   // empty: no picture
    std::string table = "mtf"; // the CSV's table, one of image_tables()
    // After the fields above, so that a braced list of them keeps its meaning.
    ImageCentre centre = ImageCentre::centroid; // --centre: of the PSF and the encircled energy
    // --pupil given: that grid or a refusal.  Not given: the grid the
    // wavefront needs, options.pupil the first tried.
    bool pupil_given = false;
    ColourSettings colour{}; // --wavelengths, --weights, --profile-at, --abbe
    // --field 0,5,10: two or more fields (options.field_deg the first);
    // --image-at: their common image plane, NaN: the least summed RMS
    // wavefront.  With either, a row per field in that plane.
    std::vector<double> fields;
    double image_at = NAN;
};

// The smallest --pupil whose grid's cell centres fix the 37 Zernike terms,
// Noll's or (fringe) the Fringe set's: for the help and the checks.
int smallest_image_pupil(bool fringe);

// Why an n x n pupil grid cannot serve image, as --pupil's refusal says it;
// "" when it can.
std::string why_image_pupil_too_small(int n, bool fringe);

// Traces the beam, prints the figures to out, writes the SVG if asked.
// Returns usage after a message on err when the pupil grid given cannot
// sample the wavefront (naming a grid that can) or no grid or FFT can
// (naming an aperture that can be imaged); failure when
// the beam has no focus, when rays of the aperture did not reach the image
// (the figures are printed all the same) or the picture could not be
// written.  The settings arrive validated as focus's are.
ExitCode run_image(const Plugin &plugin, const Profile &profile, const ImageSettings &settings,
                   Format format, std::ostream &out, std::ostream &err);

} // namespace grin

#endif
