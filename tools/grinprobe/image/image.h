// image.h -- an element judged as an imager: the Zernike terms of its
// wavefront, its PSF and Strehl ratio, MTF and encircled energy at the
// reference plane (the best focus), and the same beam through focus.
//
// Lengths along the axis and across the spot are in the element's units
// taken as millimetres; the PSF and the encircled energy in micrometres,
// frequencies in cycles per millimetre in image space.  The numerics know
// nothing of plug-ins or command lines: they take the plain ImagePupil.
#ifndef GRINPROBE_IMAGE_H
#define GRINPROBE_IMAGE_H

#include <vector>

#include "encircled_energy.h"
#include "image_pupil.h"
#include "image_sampling.h"
#include "mtf.h"
#include "psf.h"
#include "through_focus.h"
#include "zernike.h"

namespace grin {

// The centre of the PSF's window and of the encircled energy's circles.
enum class ImageCentre {
    centroid, // the reference point: the image point of the reference sphere, the rays' centroid at best focus
    chief,    // where the chief ray crosses the best-focus plane
    peak      // the PSF's peak
};

struct ImageOptions {
    bool fringe = false;       // the Fringe fit as well as Noll's
    int focus_planes = 25;     // through focus, evenly from -range to +range
    double focus_range = 3;    // depths of focus either side of the reference, at least
    int encircled_points = 100; // radii of the encircled-energy table, past 0
    unsigned threads = 0;      // 0 = every core
    ImageCentre centre = ImageCentre::centroid;
};

// j_1,1 / (2 pi): the Airy disc's first dark ring is at this times lambda / NA.
inline constexpr double airy_ring = 0x1.383c4936e7cfbp-1; // 0.60983...

struct FocusPlane {
    double z;             // of the plane
    double rms_spot;      // of the rays about their centroid
    double rms_wavefront; // waves, piston and tilt removed
    double strehl;        // the PSF's peak there
    // The plane cuts the element (before its back), or lies before the
    // exit pupil: the figures are those of the image-space beam continued
    // backwards, not of light that is there.
    bool inside_element = false, before_exit_pupil = false;
};

struct ImageResult {
    ImageSampling sampling; // when why_not is set, nothing else is filled
    ZernikeFit zernike;     // Noll
    ZernikeFit fringe;      // with options.fringe
    WavefrontError wavefront;
    Psf psf;      // its samples about the centre
    PsfPeak peak; // its intensity is the Strehl ratio; where it is, from the reference point
    // The centre of the PSF and the encircled energy, from the reference
    // point (options.centre), in micrometres.
    double centre_x_um = 0, centre_y_um = 0;
    // NA' of the pupil in sines (sine_pupil.h): n' sin U' at the rim where
    // it meets the reference sphere; the Airy radius and the cutoff are its.
    double pupil_na = 0;
    double airy_radius_um = 0;
    double cutoff = 0; // cycles per mm
    std::vector<MtfRow> mtf;
    std::vector<EncircledRow> encircled;
    double radius_50_um = 0, radius_80_um = 0;
    double depth_of_focus = 0;
    // The planes span +-focus_range depths of focus: options.focus_range,
    // or wider to take in the diffraction focus.
    double focus_range = 0;
    std::vector<FocusPlane> through_focus; // z ascending; the middle plane the reference
    FocusPlane diffraction_focus{};        // the plane of highest Strehl ratio
    // The OTF about the centre and the perfect pupil's, as the MTF and the
    // encircled energy took them (several wavelengths sum them).
    OtfPair transfer;
};

// Whether the rays sample the wavefront and the through-focus planes
// finely enough, and with which FFT.
ImageSampling image_sampling(const ImagePupil &pupil, const ImageOptions &options);

// Everything above; the same bits for any number of threads.
ImageResult analyse_image(const ImagePupil &pupil, const ImageOptions &options);

} // namespace grin

#endif
