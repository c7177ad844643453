// tolerance_report.h -- a tolerance study as text for people, one JSON
// document, or CSV rows of its trials.
#ifndef GRINPROBE_TOLERANCE_REPORT_H
#define GRINPROBE_TOLERANCE_REPORT_H

#include <ostream>
#include <string>

#include "json_output.h"
#include "plugin.h"
#include "study.h"
#include "tolerance_command.h"

namespace grin {

// What the study was run with: the settings as the numerics take them.
struct ToleranceRun {
    const Plugin &plugin;
    const ToleranceSettings &settings;
    const StudySettings &study;
    const StudyResult &result;
};

// "Strehl ratio", "RMS wavefront", "EFL change", "RMS spot".
std::string criterion_words(Criterion c);
// "Strehl ratio >= 0.8", "|EFL change| <= 0.01".
std::string limit_words(Criterion c, double limit);

void print_tolerance_text(const ToleranceRun &run, std::ostream &out);
Json tolerance_json(const ToleranceRun &run);

// One row per trial: trial, the errors of the toleranced parameters
// (d_NAME), the part (n0, a1..a4, k, and radius or t, c1, c2), the figures
// and whether the trial meets the limit.  The header only when the first
// trial is 0, so that shards concatenate to the single run.
void print_tolerance_csv(const ToleranceRun &run, std::ostream &out);

} // namespace grin

#endif
