// fit_wanted.h -- the indices the fit is to come close to: a law's samples
// or a data file's rows, one at a time, and a first pass over them.
//
// A data file is read once per pass (survey, fit, residuals) rather than
// kept, so its length costs time, not memory.
#ifndef GRINPROBE_FIT_WANTED_H
#define GRINPROBE_FIT_WANTED_H

#include <array>
#include <cstddef>
#include <functional>
#include <limits>

#include "fit_command.h"

namespace grin {

// One wanted index: the point where the plug-in is evaluated for it, its
// distance r from the profile's centre, the index and its weight.
struct WantedIndex {
    std::array<double, 3> point;
    double r;
    double n;
    double weight;
};

using Visit = std::function<void(const WantedIndex &)>;

// Every wanted index, in order; throws ParseError for a bad data file.
void each_wanted(const FitSettings &settings, const Visit &visit);

// What a first pass finds: how many rows, how many with a weight, and the
// range of r they span.
struct Survey {
    std::size_t rows = 0;
    std::size_t used = 0; // with a weight above 0
    double r_min = std::numeric_limits<double>::infinity();
    double r_max = 0;
};

Survey survey_wanted(const FitSettings &settings);

} // namespace grin

#endif
