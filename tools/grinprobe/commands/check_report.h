// check_report.h -- the check command's report: the results of the checks
// as a table for people, CSV or JSON.  The checks themselves run in check/,
// each in a worker of its own.
#ifndef GRINPROBE_CHECK_REPORT_H
#define GRINPROBE_CHECK_REPORT_H

#include <ostream>
#include <string>
#include <vector>

#include "check.h"
#include "format.h"
#include "profile.h"

namespace grin {

// The table of results, with a heading naming the plug-in and the profile.
void print_checks(const std::string &plugin_path, const Profile &profile, const CheckSettings &settings,
                  const std::vector<CheckResult> &results, Format format, std::ostream &out);

} // namespace grin

#endif
