// tolerance_command.h -- the "tolerance" command: what parts made to
// tolerances do, as focus and image judge them: each tolerance alone (the
// sensitivity) and trials that draw every error at once (the yield).
#ifndef GRINPROBE_TOLERANCE_COMMAND_H
#define GRINPROBE_TOLERANCE_COMMAND_H

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "exit_code.h"
#include "focus.h"
#include "format.h"
#include "plugin.h"
#include "profile.h"
#include "study.h"

namespace grin {

struct ToleranceSettings {
    Element element{};
    FocusOptions options{}; // the beam, as focus takes it
    Tolerances tolerances;
    Distribution distribution = Distribution::uniform;
    Criterion criterion = Criterion::strehl;
    double limit = std::numeric_limits<double>::quiet_NaN(); // NaN: the criterion's default
    Compensator compensator = Compensator::focus;
    std::uint64_t seed = 1;
    std::uint64_t first_trial = 0;
    std::uint64_t trials = 1000;
    std::string svg_path; // empty: no picture
};

// The limit a criterion takes when none is given: a Strehl ratio of 0.8,
// an RMS wavefront of 1/14 wave (Marechal's criterion); NaN for the EFL and
// the spot, which need one given.
double default_limit(Criterion c);

// Each part traced through the plug-in's evaluator with its own profile.
PartEvaluator parts_through(const Plugin &plugin);

// Why an n x n pupil grid cannot serve a study's image figures, as
// --pupil's refusal says it; "" when it can (image's own least grid).
std::string why_tolerance_pupil_too_small(int n);

// Runs the study, prints it to out, writes the SVG if asked.  Returns usage
// after a message on err when the tolerances make an impossible part or the
// criterion's figures cannot be had for the nominal part (a Strehl ratio
// of a geometric image); failure when the nominal part has no figures or
// the picture could not be written.  The settings arrive checked by the
// command line (the element, the beam, a limit).
ExitCode run_tolerance(const Plugin &plugin, const Profile &profile, const ToleranceSettings &settings,
                       Format format, std::ostream &out, std::ostream &err);

} // namespace grin

#endif
