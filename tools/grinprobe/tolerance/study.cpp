// study.cpp -- the parts of a study evaluated side by side on threads, each
// into its own slot, then read in order.
#include "study.h"

#include <algorithm>
#include <cmath>

#include "parallel_for.h"

namespace grin {

// Judges a nominal part, its one-parameter variations and its random trials by a single criterion.
// run_study evaluates the nominal part first, because its best focus and EFL are the references
// for the others. It then fills presized rows and trials in parallel, and derives values, effects,
// order and yield serially afterwards. A trial's errors depend on the settings and its index
// alone, so the scheduling of threads cannot change them.
const char *criterion_name(Criterion c)
{
    switch (c) {
    case Criterion::strehl: return "strehl";
    case Criterion::wavefront: return "wavefront";
    case Criterion::efl: return "efl";
    case Criterion::spot: return "spot";
    }
    return "";
}

double criterion_value(const PartFigures &f, Criterion c, double nominal_efl)
{
    switch (c) {
    case Criterion::strehl: return f.strehl;
    case Criterion::wavefront: return f.wavefront_rms;
    // Signed: with a nominal EFL of 10, a part at 9.9 has the value -0.1. meets and effect_of take
    // the size themselves.
    case Criterion::efl: return f.efl - nominal_efl;
    case Criterion::spot: return f.spot_rms;
    }
    return f.strehl;
}

bool meets(double value, Criterion c, double limit)
{
    return c == Criterion::strehl ? value >= limit : std::fabs(value) <= limit; // NaN meets neither
}

std::vector<Parameter> toleranced(const StudySettings &s)
{
    std::vector<Parameter> list;
    for (int p = 0; p < parameter_count; ++p)
        if (s.tolerances.given[p] && applies(static_cast<Parameter>(p), s.nominal.element.kind))
            list.push_back(static_cast<Parameter>(p));
    return list;
}

Errors trial_errors(const StudySettings &s, std::uint64_t index)
{
    Errors errors{};
    for (const Parameter p : toleranced(s)) {
        const double delta = s.tolerances.of(p);
        if (!(delta > 0))
            continue; // a tolerance of 0 draws nothing
        // The stream is keyed by the parameter's enum value, not its place in the list, so the
        // skipped parameters shift nothing. Reordering Parameter would change the draws for a
        // given seed.
        TrialStream stream(s.seed, index, static_cast<std::uint64_t>(p));
        errors[static_cast<int>(p)] = draw_error(stream, s.distribution, delta);
    }
    return errors;
}

namespace {

Errors one_error(Parameter p, double error)
{
    Errors e{};
    e[static_cast<int>(p)] = error;
    return e;
}

double effect_of(const SensitivityRow &row, const StudySettings &s, const PartFigures &nominal)
{
    const double base = criterion_value(nominal, s.criterion, nominal.efl);
    const double minus = criterion_value(row.minus, s.criterion, nominal.efl) - base;
    const double plus = criterion_value(row.plus, s.criterion, nominal.efl) - base;
    // Tested explicitly because std::max(x, NaN) returns x, which would hide an end that could not
    // be judged.
    if (std::isnan(minus) || std::isnan(plus))
        return std::nan("");
    return std::max(std::fabs(minus), std::fabs(plus));
}

// NaN (a part that could not be judged) first, then the largest.
void sort_by_effect(std::vector<SensitivityRow> &rows)
{
    // Two NaN effects compare as equivalent, which keeps the ordering valid for the sort; being
    // stable, it leaves ties in parameter order.
    std::stable_sort(rows.begin(), rows.end(), [](const SensitivityRow &a, const SensitivityRow &b) {
        if (std::isnan(a.effect) || std::isnan(b.effect))
            return std::isnan(a.effect) && !std::isnan(b.effect);
        return a.effect > b.effect;
    });
}

} // namespace

StudyResult run_study(const StudySettings &s, const PartEvaluator &evaluate, bool with_sensitivity)
{
    StudyResult r;
    // The nominal part at its own best focus; without a compensator that
    // plane is every part's, and the nominal part is judged there as they are.
    r.beam = s.beam;
    r.beam.compensator = Compensator::focus;
    r.nominal = evaluate(s.nominal, r.beam);
    if (s.beam.compensator == Compensator::none) {
        r.beam.compensator = Compensator::none;
        r.beam.image_plane = r.nominal.best_focus;
        r.nominal = evaluate(s.nominal, r.beam);
    }

    // Every other part in one list: the sensitivity's ends, then the trials.
    const std::vector<Parameter> params = with_sensitivity ? toleranced(s) : std::vector<Parameter>{};
    // Both vectors get their full size before the threads start, so each iteration writes its own
    // element with no reallocation or lock.
    r.sensitivity.resize(params.size());
    r.trials.resize(s.trials);
    const std::size_t ends = 2 * params.size();
    parallel_for(ends + s.trials, s.threads, [&](std::size_t i, unsigned) {
        // With three parameters ends is 6: i = 4 is params[2] at -delta, i = 5 the same at +delta,
        // and i = 6 is the first trial.
        if (i < ends) {
            const Parameter p = params[i / 2];
            const double delta = s.tolerances.of(p);
            SensitivityRow &row = r.sensitivity[i / 2];
            const Part part = perturbed(s.nominal, one_error(p, i % 2 ? delta : -delta));
            (i % 2 ? row.plus : row.minus) = evaluate(part, r.beam);
            return;
        }
        Trial &t = r.trials[i - ends];
        // The slot is local to this run but the index is global: with first_trial = 1000, slot 0
        // draws the errors of trial 1000.
        t.index = s.first_trial + (i - ends);
        t.errors = trial_errors(s, t.index);
        t.part = perturbed(s.nominal, t.errors);
        t.figures = evaluate(t.part, r.beam);
    });

    for (std::size_t k = 0; k < params.size(); ++k) {
        SensitivityRow &row = r.sensitivity[k];
        row.parameter = params[k];
        row.delta = s.tolerances.of(params[k]);
        row.effect = effect_of(row, s, r.nominal);
    }
    // Sorting has to wait until here, since the loop above pairs rows with params by position.
    sort_by_effect(r.sensitivity);
    int met = 0;
    for (Trial &t : r.trials) {
        t.value = criterion_value(t.figures, s.criterion, r.nominal.efl);
        t.meets = meets(t.value, s.criterion, s.limit);
        met += t.meets;
    }
    // The denominator is every trial, so a part whose value is NaN counts as one that fails the
    // limit.
    r.yield = yield_of(met, static_cast<int>(r.trials.size()));
    return r;
}

} // namespace grin
