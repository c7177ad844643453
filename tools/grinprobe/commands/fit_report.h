// fit_report.h -- what fit found, printed as text, CSV or JSON: the fitted
// block, ready to be given back as --n0 and --coef, and the residuals
// through the plug-in.
#ifndef GRINPROBE_FIT_REPORT_H
#define GRINPROBE_FIT_REPORT_H

#include <array>
#include <cstddef>
#include <ostream>
#include <string>

#include "fit.h"
#include "fit_command.h"
#include "fit_wanted.h"
#include "format.h"
#include "plugin.h"
#include "profile.h"

namespace grin {

// The plug-in's index with the fitted block minus the wanted index.
struct Residuals {
    double rms = 0;   // weighted: sqrt(sum w d^2 / sum w)
    double max = 0;   // largest |d| over the points with weight > 0
    double worst = 0; // d there, with its sign
    double at = 0;    // the r of that point
    // Samples where the plug-in's index is not finite: left out of the
    // figures above, and a failure.
    std::size_t non_finite = 0, samples = 0;
    std::array<double, 3> first_point{};
    double first_index = 0;
};


// "a1, a2, a3": the terms fitted, not held.
std::string free_terms(const HeldTerms &held);

void print_fit(const Plugin &plugin, const FitSettings &settings, const Profile &block, const FitResult &fitted,
               const Residuals &residuals, const Survey &survey, Format format, std::ostream &out);

} // namespace grin

#endif
