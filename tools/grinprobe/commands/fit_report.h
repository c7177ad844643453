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

// "a1, a2, a3": the terms fitted, not held.
std::string free_terms(const HeldTerms &held);

void print_fit(const Plugin &plugin, const FitSettings &settings, const Profile &block, const FitResult &fitted,
               const Residuals &residuals, const Survey &survey, Format format, std::ostream &out);

} // namespace grin

#endif
