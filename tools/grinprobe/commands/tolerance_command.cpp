// tolerance_command.cpp -- the tolerance command: the study set up from the
// settings, each part traced through the plug-in with its own profile, the
// report in the form asked for, the picture.
#include "tolerance_command.h"
#include "error_report.h"

#include <cmath>
#include <cstdint>

#include "command.h"
#include "cli_table.h"
#include "option_groups.h"
#include "whole_line.h"
#include "image_command.h"
#include "picture_output.h"
#include "plugin_field.h"
#include "svg_tolerance.h"
#include "tolerance_report.h"

namespace grin {

// Turns a tolerance command line into a study, its report and its picture. The option rows store
// values, and check_tolerance_line then fills in the default aperture and refuses what cannot be
// studied. run_tolerance builds the study with study_of, runs the nominal part alone, and goes on
// to the whole study only if that part has the figures it needs. The report and the picture are
// both made from the one ToleranceRun. The NaN returned here means that the criterion has no
// default, which both check_tolerance_line and study_of rely on.
double default_limit(Criterion c)
{
    if (c == Criterion::strehl)
        return 0.8;
    if (c == Criterion::wavefront)
        return 1.0 / 14;
    return std::nan("");
}

namespace {

// Settles what the settings leave open, so that the study and the reports see plain numbers. An
// aperture that is zero, negative or NaN fails the "> 0" test and becomes the nominal element's
// default.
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
    // A NaN limit takes the criterion's default: 0.8 for strehl, 1/14 (about 0.0714) for
    // wavefront. For efl and spot it would stay NaN, so check_tolerance_line refuses such a line
    // before it gets here.
    st.limit = std::isnan(s.limit) ? default_limit(s.criterion) : s.limit;
    st.threads = s.options.threads;
    return st;
}

// The same words as criterion_words except for the wavefront, which names its unit here. The
// return after the switch serves a value outside the enum.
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

// Gathers all that write_tolerance_svg draws: the titles, a bar for each sensitivity row, the
// trials' criterion values and the limit. The bars need a study that was run with its sensitivity,
// which run_tolerance asks for whenever a picture is wanted.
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
    // Subtracted from both ends of each bar, so that a bar shows a change and not a value. With a
    // nominal Strehl ratio of 0.95 and 0.90 at -D, the minus end is -0.05.
    const double base = criterion_value(r.nominal, s.criterion, r.nominal.efl);
    for (const SensitivityRow &row : r.sensitivity)
        f.bars.push_back({std::string(parameter_name(row.parameter)) + " \u00b1" + format_with("%.3g", row.delta),
                          criterion_value(row.minus, s.criterion, r.nominal.efl) - base,
                          criterion_value(row.plus, s.criterion, r.nominal.efl) - base});
    for (const Trial &t : r.trials)
        f.values.push_back(t.value);
    // The EFL may be off either way, so its limit is a band: 0.01 gives lines at -0.01 and 0.01.
    // The other criteria are bounded on one side and get one line.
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
    // The --pupil help row prints this same number, so the help and the refusal agree.
    const int least = smallest_image_pupil(false);
    if (n >= least)
        return {};
    return "the cell centres of the " + std::to_string(n) + " x " + std::to_string(n) +
           " pupil grid do not sample the image's pupil; give --pupil " + std::to_string(least) + " or more";
}

// The returned function holds its own copy of the evaluator and no reference to the Plugin object.
// The plug-in itself must stay loaded for as long as the function may be called.
PartEvaluator parts_through(const Plugin &plugin)
{
    const EvaluatorFn evaluator = plugin.evaluator();
    return [evaluator](const Part &part, const PartBeam &beam) {
        // Built anew for each call with that part's profile, so parts judged on different threads
        // do not share a field. It has to live until part_figures returns, which traces through
        // it.
        const PluginField field(evaluator, part.profile);
        return part_figures(field.field(), part.element, beam);
    };
}

ExitCode run_tolerance(const Plugin &plugin, const Profile &profile, const ToleranceSettings &settings,
                       Format format, std::ostream &out, std::ostream &err)
{
    const StudySettings study = study_of(profile, settings);
    // The same test as in check_tolerance_line, for a caller that comes without a command line. It
    // uses study.beam.options, where the default aperture is already filled in.
    if (const std::string why = why_impossible(study.nominal, study.tolerances, study.beam.options); !why.empty()) {
        report_error(err, "tolerance --tolerances", why + "; give a smaller tolerance");
        return ExitCode::usage;
    }
    const PartEvaluator evaluate = parts_through(plugin);
    // The nominal part alone first: without its figures there is nothing
    // to compare the parts with.
    StudySettings nominal_only = study;
    // With no trials and no sensitivity, the study comes down to the nominal part, so a hopeless
    // setup is reported before a long run starts.
    nominal_only.trials = 0;
    const StudyResult nominal = run_study(nominal_only, evaluate, false);
    // A failure and not a usage error: the command line is well formed, but this element and
    // profile give nothing to measure.
    if (!nominal.nominal.why_none.empty()) {
        report_error(err, "tolerance",
                     "the nominal part has no figures: " + nominal.nominal.why_none + "; focus shows what the element does");
        return ExitCode::failure;
    }
    // A missing Strehl ratio matters only when parts are judged by it. Under the other criteria
    // the study goes on, and the text report says that the image is geometric. It counts as usage
    // because another --aperture or --criterion can cure it.
    if (study.criterion == Criterion::strehl && !nominal.nominal.why_no_strehl.empty()) {
        report_error(err, "tolerance --criterion strehl",
                     "the nominal part's image is geometric, " + nominal.nominal.why_no_strehl +
                         "; give a smaller --aperture, or judge by --criterion wavefront");
        return ExitCode::usage;
    }

    // The sensitivity is asked for only where something shows it: text and JSON print it and the
    // picture draws it, while CSV has trial rows alone. A CSV run without --svg that has four
    // tolerances thus saves eight parts, one at -D and one at +D for each.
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
        // The figure is made only when write_picture calls this. The capture by reference holds
        // because that call ends before run goes out of scope.
        const auto draw = [&](std::ostream &svg) { write_tolerance_svg(svg, make_tolerance_figure(run)); };
        // The report has gone to out by now, so a picture that cannot be written leaves a complete
        // report and a failing exit code.
        if (write_picture("tolerance", settings.svg_path, format, draw, out, err) != ExitCode::ok)
            return ExitCode::failure;
    }
    return ExitCode::ok;
}

namespace {

// As image's beam, tolerances on parameters the element has, and a limit
// for a criterion that has no default.
void check_tolerance_line(Parse &p)
{
    // The order counts. make_element comes first because the beam check, the tolerances and the
    // default aperture all read tol.element, and the aperture has to be settled before
    // why_impossible compares the beam with the parts.
    ToleranceSettings &tol = p.inv.tolerance;
    const auto given = [&](const char *name) { return p.given.count(name) != 0; };
    make_element(p, tol.element);
    check_beam(Command::tolerance, tol.options, tol.element);
    if (const std::string why = why_tolerance_pupil_too_small(tol.options.pupil); !why.empty())
        throw refusal(Command::tolerance, "--pupil", why);
    if (!given("--tolerances"))
        throw refusal(Command::tolerance, "--tolerances",
                      "give the +-D of each parameter that is off, e.g. --tolerances n0=0.0005,a2=2e-5,radius=0.005");
    // Relies on the Parameter values running from 0 to parameter_count - 1, the same numbers that
    // index tolerances.given. A radius tolerance together with --lens is refused here, as is c1
    // with --ball.
    for (int k = 0; k < parameter_count; ++k) {
        const Parameter q = static_cast<Parameter>(k);
        if (tol.tolerances.given[k] && !applies(q, tol.element.kind))
            throw refusal(Command::tolerance, "--tolerances",
                          std::string(parameter_name(q)) + " is not a parameter of a " +
                              (tol.element.kind == Element::Kind::ball ? "ball (it has radius)" : "lens (it has t, c1, c2)"));
    }
    // Every part takes the nominal part's beam, and must be able to.
    if (!(tol.options.aperture > 0))
        tol.options.aperture = default_aperture(tol.element);
    // The worst part counts, not the nominal one. A ball of radius 2 with a radius tolerance of
    // 0.005 can come out at 1.995, too small for a beam of semi-diameter 1.999 that the nominal
    // ball would take.
    if (const std::string why = why_impossible({p.inv.profile, tol.element}, tol.tolerances, tol.options);
        !why.empty())
        throw refusal(Command::tolerance, "--tolerances", why + "; give a smaller tolerance");
    // Both are NaN only when no limit was given and the criterion has no default, which is the
    // case for efl and spot. The message therefore needs just these two examples.
    if (std::isnan(tol.limit) && std::isnan(default_limit(tol.criterion)))
        throw refusal(Command::tolerance, "--limit",
                      std::string("--criterion ") + criterion_name(tol.criterion) + " needs a limit: " +
                          (tol.criterion == Criterion::efl ? "--limit 0.01 passes parts whose EFL is within 0.01 of the nominal"
                                                           : "--limit 0.001 passes parts whose RMS spot is at most 0.001"));
    // Written as a subtraction because adding could wrap round. --trials takes at most 10^6, so
    // the right side stays positive. With 1000 trials the highest first trial accepted is 2^63 -
    // 1001.
    if (tol.first_trial > UINT64_MAX / 2 - tol.trials)
        throw refusal(Command::tolerance, "--first-trial", "the trials' numbers run past 2^63");
}

// tolerance's line: its help and its option rows, and check_tolerance_line above.
CommandEntry tolerance_entry()
{
    // Each option row parses and stores its own value and looks at no other option; rules that
    // join several wait for check_tolerance_line. The defaults printed for --trials and --seed are
    // taken from ToleranceSettings, but those for --first-trial, --distribution, --criterion,
    // --limit and --compensate are written out in the text and must be changed along with the code
    // that sets them.
    return {Command::tolerance, command_name(Command::tolerance),
     "what parts made to tolerances do: sensitivity, Monte Carlo, yield",
     " [--ball R | --lens T,C1,C2,SD] --tolerances NAME=D,...\n"
     "       [--trials N] [--first-trial K] [--seed S] [--distribution uniform|normal]\n"
     "       [--criterion strehl|wavefront|efl|spot] [--limit X] [--compensate focus|none]\n"
     "       [--outside N] [--aperture A] [--pupil N] [--field DEG] [--wavelength UM] [--tol RAD]\n"
     "       [--threads N] [--svg FILE]",
     " --ball 2 --aperture 0.6 --tolerances n0=0.0005,a2=2e-5,k=0.002,radius=0.005",
     "Judges parts whose profile and shape are off by up to a tolerance, with\n"
     "focus's beam (the element, the beam and their defaults are focus's; the\n"
     "aperture is the nominal element's for every part).  Each tolerance is a\n"
     "+-D on one parameter: n0, a1..a4 and k (k moves the profile's centre, not\n"
     "the element), radius for a ball, t, c1 and c2 for a lens.  A tolerance\n"
     "that would make an impossible part (a radius <= 0, crossing surfaces, a\n"
     "beam wider than the part, k through 0) is refused (exit 2) before\n"
     "anything is traced.  Each part is judged by:\n"
     "  efl, best focus   focus's\n"
     "  RMS wavefront, RMS spot, Strehl ratio\n"
     "                    in the image plane: the part's own best focus\n"
     "                    (--compensate focus, the default: refocused, as on a\n"
     "                    bench; then focus's wavefront and spot and image's\n"
     "                    Strehl ratio), or the nominal part's (--compensate\n"
     "                    none; then as image's through-focus planes)\n"
     "The sensitivity: each tolerance alone at -D and +D, the change of each\n"
     "figure, sorted by the larger change of the criterion's value.  The\n"
     "trials: each draws every error at once, uniform in [-D, D] or normal with\n"
     "sigma D/2 truncated at +-D, from a stream of its own (the seed, the\n"
     "trial's number, the parameter): trials K..K+N-1 are the same whatever\n"
     "the run, the thread count or the platform.  Then each figure's mean, sd\n"
     "and 2nd, 10th, 50th, 90th and 98th percentiles (linear between order\n"
     "statistics), and the yield: the share of trials that meet the limit\n"
     "(Strehl ratio >= X, RMS wavefront <= X waves, |EFL change| <= X, RMS\n"
     "spot <= X), with Wilson's 95% interval.  A trial without figures does\n"
     "not meet it.  CSV: one row per trial (trial, d_NAME errors, the part's\n"
     "n0, a1..a4, k and geometry, the figures, criterion, meets), the header\n"
     "only from trial 0, so that shards run with --first-trial concatenate to\n"
     "the single run byte for byte.  JSON keys: plugin, element, profile,\n"
     "outside_index, beam, tolerances, distribution, compensate, image_plane,\n"
     "seed, first_trial, nominal {efl, best_focus, wavefront_rms, spot_rms,\n"
     "strehl, geometry}, sensitivity [{parameter, delta, minus, plus, effect}],\n"
     "trials [{trial, errors, n0, coef, geometry, efl, ..., criterion,\n"
     "meets}], summary {FIGURE: {count, mean, sd, p2, p10, p50, p90, p98}},\n"
     "yield {criterion, limit, met, trials, fraction, interval}.\n",
     joined({element_rows<&Invocation::tolerance>(), std::vector<Option>{
      {"--tolerances", "NAME=D,...", "+-D on n0, a1..a4, k, radius, t, c1, c2", false,
       [](Parse &p, const std::string &v) { p.inv.tolerance.tolerances = tolerance_ranges(v); }},
      {"--trials", "N", "parts drawn" + by_default(double(ToleranceSettings{}.trials)) + ", at most 10^6 a run", false,
       [](Parse &p, const std::string &v) { p.inv.tolerance.trials = parse_count(v, 1, 1000000); }},
      {"--first-trial", "K", "number the trials from K, a shard of a longer run (default 0)", false,
       [](Parse &p, const std::string &v) { p.inv.tolerance.first_trial = parse_count(v, 0, UINT64_MAX / 2); }},
      {"--seed", "S", "seed of the trials' streams" + by_default(double(ToleranceSettings{}.seed)), false,
       [](Parse &p, const std::string &v) { p.inv.tolerance.seed = parse_count(v, 0, UINT64_MAX); }},
      {"--distribution", "uniform|normal", "of each error (default uniform)", false,
       [](Parse &p, const std::string &v) {
           if (v != "uniform" && v != "normal")
               throw ParseError("expected uniform or normal, found " + quoted(v));
           // Only two words get past the test above, so whatever is not uniform is normal.
           p.inv.tolerance.distribution = v == "uniform" ? Distribution::uniform : Distribution::normal;
       }},
      {"--criterion", "strehl|wavefront|efl|spot", "what a part is judged by (default strehl)", false,
       [](Parse &p, const std::string &v) {
           // Compared with criterion_name, so that the option takes the very words which JSON
           // reports. A new criterion has to be added to this list and to the message below it.
           for (const Criterion c : {Criterion::strehl, Criterion::wavefront, Criterion::efl, Criterion::spot})
               if (v == criterion_name(c)) {
                   p.inv.tolerance.criterion = c;
                   return;
               }
           throw ParseError("expected strehl, wavefront, efl or spot, found " + quoted(v));
       }},
      {"--limit", "X", "a part meets it (default Strehl 0.8, wavefront 1/14 wave)", false,
       [](Parse &p, const std::string &v) { p.inv.tolerance.limit = finite_number(v); }},
      {"--compensate", "focus|none", "refocus each part (default), or hold the nominal plane", false,
       [](Parse &p, const std::string &v) {
           if (v != "focus" && v != "none")
               throw ParseError("expected focus or none, found " + quoted(v));
           // As with --distribution, the test above leaves only "none" for the other branch.
           p.inv.tolerance.compensator = v == "focus" ? Compensator::focus : Compensator::none;
       }},
     }, {outside_row<&Invocation::tolerance>(),
         aperture_row<&Invocation::tolerance>(" of the nominal\n                            ball's radius or lens's semi-diameter)"),
         pupil_row<&Invocation::tolerance>("the pupil grid has N x N cells, N >= " +
                                           std::to_string(smallest_image_pupil(false)) +
                                           by_default(FocusOptions{}.pupil)),
         field_row<&Invocation::tolerance>(), wavelength_row<&Invocation::tolerance>(""),
         tol_row<&Invocation::tolerance>(),
         threads_row<&Invocation::tolerance>("judge parts on N threads (default: one per core)"),
         svg_row<&Invocation::tolerance>("also draw the sensitivities and the trials' histogram")}}),
     nullptr, check_tolerance_line};
}

} // namespace

// The extern is needed: a const object at namespace scope is otherwise private to its source file,
// and no other file could link to the descriptor. The picture's path is returned as a reference
// into the Invocation, so the Invocation has to outlive its use.
extern const CommandDescriptor tolerance_descriptor = {
    Command::tolerance, "tolerance",
    [](const Plugin &plugin, const Invocation &inv, const RunStreams &s) {
        return run_tolerance(plugin, inv.profile, inv.tolerance, inv.format, s.out, s.err);
    },
    [](const Invocation &inv) -> const std::string & { return inv.tolerance.svg_path; }, nullptr, nullptr,
    Isolation::one_worker, nullptr, tolerance_entry};

} // namespace grin
