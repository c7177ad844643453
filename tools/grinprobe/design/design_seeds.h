// design_seeds.h -- where the global stage starts: ball profiles have
// several basins, so the search runs from each of
//   given         the task's start;
//   homogeneous   the varied a1..a4 at 0;
//   luneburg, fisheye over the radius, and over the aperture: fit's laws
//                 (fit_law.h), with N = n0 / sqrt(2) or n0 / 2 so that the
//                 law's centre is the start's n0, fitted by fit's least
//                 squares in the varied a1..a4 over [0, the element's
//                 farthest r] (the law's paraxial form) and over
//                 [0, the aperture] (scaled to the beam);
// each only where it differs from those before.  Names not varied keep the
// start's values bit for bit; the EFL's name is solved for later.
#ifndef GRINPROBE_DESIGN_SEEDS_H
#define GRINPROBE_DESIGN_SEEDS_H

#include <string>
#include <vector>

#include "design.h"

namespace grin {

struct Seed {
    std::string name;
    Design design;
};

std::vector<Seed> design_seeds(const DesignTask &task);

} // namespace grin

#endif
