// study.h -- a tolerance study: the nominal part, each tolerance alone at
// its ends (the sensitivity), and trials that draw every error at once
// (the Monte Carlo), judged by one criterion against a limit.
//
// Trial t draws the error of parameter p from its own stream (seed, t, p),
// so a run of trials K .. K+N-1 is exactly that slice of any longer run,
// on any thread count.
#ifndef GRINPROBE_STUDY_H
#define GRINPROBE_STUDY_H

#include <cstdint>
#include <functional>
#include <vector>

#include "part_figures.h"
#include "statistics.h"
#include "tolerances.h"
#include "trial_stream.h"

namespace grin {

// What a part is judged by.  Its value: the Strehl ratio, the RMS
// wavefront, the RMS spot, or the EFL's change from the nominal part's.
// A part meets the limit L when its Strehl ratio is at least L, or the
// value's size at most L for the others.
enum class Criterion { strehl, wavefront, efl, spot };

const char *criterion_name(Criterion c); // "strehl", "wavefront", "efl", "spot"

double criterion_value(const PartFigures &figures, Criterion c, double nominal_efl);
bool meets(double value, Criterion c, double limit);

struct StudySettings {
    Part nominal;
    Tolerances tolerances;
    PartBeam beam; // its aperture given (not 0), so that every part takes the same beam
    Distribution distribution = Distribution::uniform;
    std::uint64_t seed = 1;
    std::uint64_t first_trial = 0;
    std::uint64_t trials = 1000;
    Criterion criterion = Criterion::strehl;
    double limit = 0.8;
    unsigned threads = 0; // 0: every core
};

// The figures of one part; called from several threads at once.
using PartEvaluator = std::function<PartFigures(const Part &part, const PartBeam &beam)>;

struct SensitivityRow {
    Parameter parameter;
    double delta;
    PartFigures minus, plus; // at -delta and +delta, the others nominal
    double effect;           // the larger change of the criterion's value; NaN first
};

struct Trial {
    std::uint64_t index;
    Errors errors;
    Part part;
    PartFigures figures;
    double value; // the criterion's
    bool meets;
};

struct StudyResult {
    PartFigures nominal;
    PartBeam beam; // as the parts were judged: the image plane set
    std::vector<SensitivityRow> sensitivity; // largest effect first
    std::vector<Trial> trials;               // in index order
    Yield yield;
};

// The parameters toleranced that the element has, in their order.
std::vector<Parameter> toleranced(const StudySettings &settings);

// The errors of trial `index`: each toleranced parameter's from its own
// stream, 0 for the others and for a tolerance of 0.
Errors trial_errors(const StudySettings &settings, std::uint64_t index);

// The whole study; sensitivity: whether to find the sensitivity rows.
StudyResult run_study(const StudySettings &settings, const PartEvaluator &evaluate, bool sensitivity);

} // namespace grin

#endif
