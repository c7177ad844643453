// tolerance_command.cpp -- the tolerance command: the study set up from the
// settings, each part traced through the plug-in with its own profile, the
// report in the form asked for, the picture.
#include "tolerance_command.h"
#include "error_report.h"

#include <cmath>

#include "command.h"
#include "image_command.h"
#include "picture_output.h"
#include "plugin_field.h"
#include "svg_tolerance.h"
#include "tolerance_report.h"

namespace grin {

double default_limit(Criterion c)
{
    if (c == Criterion::strehl)
        return 0.8;
    if (c == Criterion::wavefront)
        return 1.0 / 14;
    return std::nan("");
}

namespace {

StudySettings study_of(const Profile &profile, const ToleranceSettings &s)
{
    StudySettings st;
    st.nominal = {profile, s.element};
    st.tolerances = s.tolerances;
    st.beam.options = s.options;
    // The beam of the nominal part for every part: its default aperture
    // would otherwise follow each part's radius.
    if (!(st.beam.options.aperture > 0))
        st.beam.options.aperture = default_aperture(s.element);
    st.beam.compensator = s.compensator;
    st.distribution = s.distribution;
    st.seed = s.seed;
    st.first_trial = s.first_trial;
    st.trials = s.trials;
    st.criterion = s.criterion;
    st.limit = std::isnan(s.limit) ? default_limit(s.criterion) : s.limit;
    st.threads = s.options.threads;
    return st;
}

std::string unit_of(Criterion c)
{
    switch (c) {
    case Criterion::strehl: return "Strehl ratio";
    case Criterion::wavefront: return "RMS wavefront (waves)";
    case Criterion::efl: return "EFL change";
    case Criterion::spot: return "RMS spot";
    }
    return "";
}

ToleranceFigure make_tolerance_figure(const ToleranceRun &run)
{
    const StudySettings &s = run.study;
    const StudyResult &r = run.result;
    ToleranceFigure f;
    f.title = run.plugin.evaluator_name() + ": tolerances of a " +
              (s.nominal.element.kind == Element::Kind::ball ? "ball" : "lens");
    f.subtitle = "n0 " + format_with("%.6g", s.nominal.profile.n0) + ", coef " +
                 list_text(s.nominal.profile.coef, ", ", "%.6g") + "\n" + std::to_string(s.trials) +
                 " trials from " + std::to_string(s.first_trial) + ", seed " + std::to_string(s.seed) + ", " +
                 (s.distribution == Distribution::uniform ? "uniform" : "truncated normal") + ", " +
                 (s.beam.compensator == Compensator::focus ? "refocused" : "at the nominal focus") +
                 "; criterion " + limit_words(s.criterion, s.limit);
    f.unit = unit_of(s.criterion);
    const double base = criterion_value(r.nominal, s.criterion, r.nominal.efl);
    for (const SensitivityRow &row : r.sensitivity)
        f.bars.push_back({std::string(parameter_name(row.parameter)) + " \u00b1" + format_with("%.3g", row.delta),
                          criterion_value(row.minus, s.criterion, r.nominal.efl) - base,
                          criterion_value(row.plus, s.criterion, r.nominal.efl) - base});
    for (const Trial &t : r.trials)
        f.values.push_back(t.value);
    f.limit_lines = s.criterion == Criterion::strehl ? std::vector<double>{s.limit}
                    : s.criterion == Criterion::efl  ? std::vector<double>{-s.limit, s.limit}
                                                     : std::vector<double>{s.limit};
    f.yield = "yield " + format_with("%.1f", 100 * r.yield.fraction) + "% (95%: " +
              format_with("%.1f", 100 * r.yield.low) + "% to " + format_with("%.1f", 100 * r.yield.high) + "%)";
    return f;
}

} // namespace

std::string why_tolerance_pupil_too_small(int n)
{
    const int least = smallest_image_pupil(false);
    if (n >= least)
        return {};
    return "the cell centres of the " + std::to_string(n) + " x " + std::to_string(n) +
           " pupil grid do not sample the image's pupil; give --pupil " + std::to_string(least) + " or more";
}

PartEvaluator parts_through(const Plugin &plugin)
{
    const EvaluatorFn evaluator = plugin.evaluator();
    return [evaluator](const Part &part, const PartBeam &beam) {
        const PluginField field(evaluator, part.profile);
        return part_figures(field.field(), part.element, beam);
    };
}

ExitCode run_tolerance(const Plugin &plugin, const Profile &profile, const ToleranceSettings &settings,
                       Format format, std::ostream &out, std::ostream &err)
{
    const StudySettings study = study_of(profile, settings);
    if (const std::string why = why_impossible(study.nominal, study.tolerances, study.beam.options); !why.empty()) {
        report_error(err, "tolerance --tolerances", why + "; give a smaller tolerance");
        return ExitCode::usage;
    }
    const PartEvaluator evaluate = parts_through(plugin);
    // The nominal part alone first: without its figures there is nothing
    // to compare the parts with.
    StudySettings nominal_only = study;
    nominal_only.trials = 0;
    const StudyResult nominal = run_study(nominal_only, evaluate, false);
    if (!nominal.nominal.why_none.empty()) {
        report_error(err, "tolerance",
                     "the nominal part has no figures: " + nominal.nominal.why_none + "; focus shows what the element does");
        return ExitCode::failure;
    }
    if (study.criterion == Criterion::strehl && !nominal.nominal.why_no_strehl.empty()) {
        report_error(err, "tolerance --criterion strehl",
                     "the nominal part's image is geometric, " + nominal.nominal.why_no_strehl +
                         "; give a smaller --aperture, or judge by --criterion wavefront");
        return ExitCode::usage;
    }

    const StudyResult result = run_study(study, evaluate, format != Format::csv || !settings.svg_path.empty());
    const ToleranceRun run{plugin, settings, study, result};
    switch (format) {
    case Format::text:
        print_tolerance_text(run, out);
        break;
    case Format::csv:
        print_tolerance_csv(run, out);
        break;
    case Format::json:
        write_json(out, tolerance_json(run));
        break;
    }
    if (!settings.svg_path.empty()) {
        const auto draw = [&](std::ostream &svg) { write_tolerance_svg(svg, make_tolerance_figure(run)); };
        if (write_picture("tolerance", settings.svg_path, format, draw, out, err) != ExitCode::ok)
            return ExitCode::failure;
    }
    return ExitCode::ok;
}

extern const CommandDescriptor tolerance_descriptor = {
    Command::tolerance, "tolerance",
    [](const Plugin &plugin, const Invocation &inv, const RunStreams &s) {
        return run_tolerance(plugin, inv.profile, inv.tolerance, inv.format, s.out, s.err);
    },
    [](const Invocation &inv) -> const std::string & { return inv.tolerance.svg_path; }, nullptr, nullptr,
    Isolation::one_worker, nullptr};

} // namespace grin
