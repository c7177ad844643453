// colour.h -- an element traced at several wavelengths: each wavelength's
// profile block, and what its foci do from the shortest to the longest.
//
// Conventions: wavelengths in micrometres, foci as z on the axis (light
// travelling towards +z); the outside medium does not disperse.
//   axial colour        z at the longest wavelength minus z at the
//                       shortest, of the paraxial focus and of the best
//                       focus; spread: the largest z less the smallest over
//                       every wavelength;
//   secondary spectrum  (three wavelengths or more) the paraxial focus of an
//                       inner wavelength less the chord through the extreme
//                       ones, linear in lambda: the one largest in size, with
//                       its sign.  Where the extremes share a focus (an
//                       achromat) it is the inner focus less theirs.
#ifndef GRINPROBE_COLOUR_H
#define GRINPROBE_COLOUR_H

#include <string>
#include <utility>
#include <vector>

#include "dispersion.h"
#include "profile.h"

namespace grin {

// One wavelength of a run: the block the plug-in is called with there.
struct Wavelength {
    double um;
    double weight;
    Profile profile;
};

// What the command line gives (--wavelengths, --weights, --profile-at,
// --abbe), and the wavelengths it makes of them; empty: one wavelength,
// the run of old.
struct ColourSettings {
    std::vector<double> listed_um;
    std::vector<double> weights;
    std::vector<std::pair<double, Profile>> blocks; // in the order given
    bool has_abbe = false;
    AbbeNumbers abbe;
    std::vector<Wavelength> wavelengths;
};

// At most this many wavelengths in one run.
inline constexpr std::size_t max_wavelengths = 64;

// The wavelength whose run gives the figures of a single-wavelength run:
// the middle one by length (the shorter of the two middle ones).
std::size_t primary_wavelength(const std::vector<Wavelength> &wavelengths);

// A focus at each wavelength, in the order of the wavelengths; NaN where
// there is none.
struct FocusAcross {
    std::vector<double> um, z;
};

struct AxialColour {
    double colour;              // z(longest) - z(shortest)
    double spread;              // max z - min z
    double secondary_spectrum;  // NaN with fewer than three wavelengths
    std::string why_none;       // why a figure above is NaN
};

AxialColour axial_colour(const FocusAcross &foci);

} // namespace grin

#endif
