// tolerance_report.cpp -- the nominal part, the sensitivity table, the
// distribution of each figure and the yield, in the three forms.
#include "tolerance_report.h"

#include <cmath>
#include <vector>

#include "command_output.h"
#include "focus_output.h"
#include "table.h"

namespace grin {

namespace {

// ---- The figures, named once ------------------------------------------------------

struct Figure {
    // Programs read these as JSON keys and CSV column names, so a change here changes both
    // formats.
    const char *key;  // in JSON and CSV
    const char *name; // in the text
    // A pointer to member, read as f.*fig.value, which lets one loop serve every figure of a part.
    double PartFigures::*value;
};

// The order here is the order of the CSV columns and of the rows and columns in the text tables.
// The heading in print_sensitivity is written by hand in the same order and has to be changed
// along with this list; print_nominal names its figures by hand too.
const Figure figures[] = {
    {"efl", "EFL", &PartFigures::efl},
    {"best_focus", "best focus", &PartFigures::best_focus},
    {"wavefront_rms", "RMS wavefront", &PartFigures::wavefront_rms},
    {"spot_rms", "RMS spot", &PartFigures::spot_rms},
    {"strehl", "Strehl ratio", &PartFigures::strehl},
};

// A number for the text report, or "-" where there is none, so a missing figure never shows as
// "nan" or "inf". The digits are significant ones: 0.0714286 by default for 1/14, 0.0714 with
// three.
std::string g(double v, int digits = 6)
{
    if (!std::isfinite(v))
        return "-";
    return format_with(("%." + std::to_string(digits) + "g").c_str(), v);
}

// A change, signed.
std::string change(double v) { return std::isfinite(v) && v >= 0 ? "+" + g(v, 3) : g(v, 3); }

// Takes a fraction from 0 to 1: 0.9534 becomes "95.3%".
std::string pct(double v) { return format_with("%.1f", 100 * v) + "%"; }

// The parameters that describe the shape of an element of this kind. The CSV header and its rows
// both follow this order, which keeps the names above their values.
std::vector<Parameter> geometry_of(Element::Kind kind)
{
    if (kind == Element::Kind::ball)
        return {Parameter::radius};
    return {Parameter::t, Parameter::c1, Parameter::c2};
}

// Meant for the parameters geometry_of gives for the part's own kind. Those of the profile, such
// as n0, are no geometry and give NaN.
double geometry_value(const Part &part, Parameter p)
{
    switch (p) {
    case Parameter::radius: return part.element.ball.radius;
    case Parameter::t: return part.element.lens.thickness;
    case Parameter::c1: return part.element.lens.c1;
    case Parameter::c2: return part.element.lens.c2;
    default: return std::nan("");
    }
}

// The normal case is cut at two sigma: with D = 0.01, sigma is 0.005 and no error lies beyond
// 0.01.
std::string distribution_words(Distribution d)
{
    return d == Distribution::uniform ? "uniform in [-D, D]" : "normal, sigma D/2, truncated at +-D";
}

// ---- JSON -------------------------------------------------------------------------

// The figures added to j, with the reasons where they are null.
void put_figures(Json &j, const PartFigures &f)
{
    for (const Figure &fig : figures)
        j[fig.key] = f.*fig.value;
    // The two reasons are added only when there is one to give, so a reader has to allow for their
    // absence.
    if (!f.why_none.empty())
        j["reason"] = f.why_none;
    if (!f.why_no_strehl.empty())
        j["strehl_reason"] = f.why_no_strehl;
}

Json figures_json(const PartFigures &f)
{
    Json j = Json::object();
    put_figures(j, f);
    return j;
}

Json geometry_json(const Part &part)
{
    Json j;
    for (const Parameter p : geometry_of(part.element.kind))
        j[parameter_name(p)] = geometry_value(part, p);
    return j;
}

Json trial_json(const ToleranceRun &run, const Trial &t)
{
    Json errors = Json::object();
    // The errors are indexed by the Parameter's own number, not by its place among the toleranced
    // ones. With only n0 and radius given, radius is still found at its enum position.
    for (const Parameter p : toleranced(run.study))
        errors[parameter_name(p)] = t.errors[static_cast<int>(p)];
    Json j{{"trial", t.index}, {"errors", errors}};
    // The profile and geometry are those of the part as drawn, not the nominal ones, so a trial
    // can be traced again from its own entry.
    put_profile(j, t.part.profile);
    j["geometry"] = geometry_json(t.part);
    put_figures(j, t.figures);
    j["criterion"] = t.value;
    j["meets"] = t.meets;
    return j;
}

Json spread_json(const Spread &s)
{
    return {{"count", s.count}, {"mean", s.mean}, {"sd", s.sd}, {"p2", s.p2},   {"p10", s.p10},
            {"p50", s.p50},     {"p90", s.p90},   {"p98", s.p98}};
}

// One value for each trial, in trial order and unfiltered. What is not finite is left for
// spread_of to deal with.
std::vector<double> column(const StudyResult &r, double PartFigures::*value)
{
    std::vector<double> v;
    for (const Trial &t : r.trials)
        v.push_back(t.figures.*value);
    return v;
}

// Not always a copy of a figure's column: for efl the criterion is the change from the nominal
// EFL, while the figure is the EFL itself.
std::vector<double> criterion_column(const StudyResult &r)
{
    std::vector<double> v;
    for (const Trial &t : r.trials)
        v.push_back(t.value);
    return v;
}

} // namespace

std::string criterion_words(Criterion c)
{
    switch (c) {
    case Criterion::strehl: return "Strehl ratio";
    case Criterion::wavefront: return "RMS wavefront";
    case Criterion::efl: return "EFL change";
    case Criterion::spot: return "RMS spot";
    }
    return "";
}

// Only the Strehl ratio is better when larger, so it alone has a lower limit. A limit of 1/14 on
// the wavefront reads "RMS wavefront <= 0.0714286 waves". The text report and the picture's
// subtitle both use these words.
std::string limit_words(Criterion c, double limit)
{
    if (c == Criterion::strehl)
        return "Strehl ratio >= " + g(limit);
    if (c == Criterion::efl)
        return "|EFL change| <= " + g(limit);
    return criterion_words(c) + " <= " + g(limit) + (c == Criterion::wavefront ? " waves" : "");
}

Json tolerance_json(const ToleranceRun &run)
{
    const StudySettings &s = run.study;
    const StudyResult &r = run.result;
    const FocusOptions &o = s.beam.options;
    Json doc = document_head(run.plugin);
    put_run(doc, s.nominal.element, s.nominal.profile, o.trace.outside_index);
    doc["beam"] = {{"aperture", o.aperture},  {"pupil_grid", o.pupil},         {"field", o.field_deg},
                   {"wavelength", o.wavelength_um}, {"tolerance", o.trace.tolerance}};
    Json tolerances = Json::object();
    for (const Parameter p : toleranced(s))
        tolerances[parameter_name(p)] = s.tolerances.of(p);
    doc["tolerances"] = tolerances;
    doc["distribution"] = s.distribution == Distribution::uniform ? "uniform" : "normal";
    doc["compensate"] = s.beam.compensator == Compensator::focus ? "focus" : "none";
    // Null when each part is refocused, since there is then no one plane that all parts share.
    doc["image_plane"] = s.beam.compensator == Compensator::focus ? Json() : Json(r.beam.image_plane);
    doc["seed"] = s.seed;
    doc["first_trial"] = s.first_trial;
    doc["nominal"] = figures_json(r.nominal);
    // Must follow the line above, which assigns the whole object and would wipe out a geometry put
    // in earlier.
    doc["nominal"]["geometry"] = geometry_json(s.nominal);

    Json rows = Json::array();
    // Rows keep the order the study gave them. Here minus and plus hold the figures themselves,
    // where the text table prints changes from the nominal part.
    for (const SensitivityRow &row : r.sensitivity)
        rows.push_back({{"parameter", parameter_name(row.parameter)},
                        {"delta", row.delta},
                        {"minus", figures_json(row.minus)},
                        {"plus", figures_json(row.plus)},
                        {"effect", row.effect}});
    doc["sensitivity"] = rows;
    Json trials = Json::array();
    for (const Trial &t : r.trials)
        trials.push_back(trial_json(run, t));
    doc["trials"] = trials;
    Json summary;
    for (const Figure &fig : figures)
        summary[fig.key] = spread_json(spread_of(column(r, fig.value)));
    // A sixth entry beside the five figures: the spread of the values that the yield is judged on.
    summary["criterion"] = spread_json(spread_of(criterion_column(r)));
    doc["summary"] = summary;
    // The limit is the one in force, with the default filled in. The fraction and the interval run
    // from 0 to 1 and are not percentages.
    doc["yield"] = {{"criterion", criterion_name(s.criterion)},
                    {"limit", s.limit},
                    {"met", r.yield.met},
                    {"trials", r.yield.trials},
                    {"fraction", r.yield.fraction},
                    {"interval", {r.yield.low, r.yield.high}},
                    {"interval_method", "Wilson score, 95%"}};
    return doc;
}

// ---- CSV --------------------------------------------------------------------------

void print_tolerance_csv(const ToleranceRun &run, std::ostream &out)
{
    const StudySettings &s = run.study;
    const std::vector<Parameter> params = toleranced(s);
    const std::vector<Parameter> shape = geometry_of(s.nominal.element.kind);
    // Decided by the number of the first trial alone. A shard begun at trial 500 prints bare rows,
    // so it can be appended to the output of trials 0 to 499 as one table.
    if (s.first_trial == 0) {
        // Header and rows are built by separate code and must keep the same cells in the same
        // order. A ball with two tolerances has 17: the trial, 2 errors, 6 for the profile, 1 for
        // the shape, 5 figures, the criterion and meets.
        TableRow header{"trial"};
        for (const Parameter p : params)
            header.push_back("d_" + std::string(parameter_name(p)));
        for (const char *term : {"n0", "a1", "a2", "a3", "a4", "k"})
            header.push_back(term);
        for (const Parameter p : shape)
            header.push_back(parameter_name(p));
        for (const Figure &fig : figures)
            header.push_back(fig.key);
        header.push_back("criterion");
        header.push_back("meets");
        print_csv_row(header, out);
    }
    // A figure that does not exist is an empty cell.
    const auto cell = [](double v) { return std::isfinite(v) ? format_double(v) : std::string(); };
    for (const Trial &t : run.result.trials) {
        TableRow row{std::to_string(t.index)};
        for (const Parameter p : params)
            row.push_back(format_double(t.errors[static_cast<int>(p)]));
        row.push_back(format_double(t.part.profile.n0));
        // The header calls these cells a1 to a4 and k, so the order and the length of coef have to
        // match those names.
        for (const double c : t.part.profile.coef)
            row.push_back(format_double(c));
        for (const Parameter p : shape)
            row.push_back(format_double(geometry_value(t.part, p)));
        for (const Figure &fig : figures)
            row.push_back(cell(t.figures.*fig.value));
        // May be empty for a trial without figures, yet meets is still written, so the yield can
        // be counted from the rows alone.
        row.push_back(cell(t.value));
        row.push_back(t.meets ? "1" : "0");
        print_csv_row(row, out);
    }
}

// ---- Text -------------------------------------------------------------------------

namespace {

// Gives, for instance, "n0 +-0.0005, radius +-0.005; uniform in [-D, D]", where D stands for each
// parameter's own tolerance.
std::string tolerances_words(const StudySettings &s)
{
    std::string text;
    for (const Parameter p : toleranced(s))
        text += (text.empty() ? "" : ", ") + std::string(parameter_name(p)) + " +-" + g(s.tolerances.of(p));
    return text + "; " + distribution_words(s.distribution);
}

// Ten digits where the figures mostly get fewer, because these are the user's own inputs: a radius
// of 2.0000012 would print as 2 with six.
std::string element_line(const Element &e, double outside)
{
    if (e.kind == Element::Kind::ball)
        return "ball, radius " + g(e.ball.radius, 10) + ", centre z = " + g(e.ball.centre.z, 10) +
               " (held there when k is off), in a medium of index " + g(outside, 10);
    return "lens, thickness " + g(e.lens.thickness, 10) + ", curvatures " + g(e.lens.c1, 10) + " and " +
           g(e.lens.c2, 10) + ", semi-diameter " + g(e.lens.semi_diameter, 10) + ", in a medium of index " +
           g(outside, 10);
}

void print_nominal(const StudyResult &r, std::ostream &out)
{
    const PartFigures &n = r.nominal;
    out << "\nnominal part\n";
    // Only the Strehl ratio needs words for its absence: run_tolerance stops before any report
    // when the nominal part has no figures at all.
    print_aligned({{"EFL", g(n.efl, 10)},
                   {"best focus", "z = " + g(n.best_focus, 10)},
                   {"RMS wavefront", g(n.wavefront_rms, 4) + " waves"},
                   {"RMS spot", g(n.spot_rms, 4)},
                   {"Strehl ratio", n.why_no_strehl.empty() ? g(n.strehl, 4) : "none: the image is geometric"}},
                  out);
}

void print_sensitivity(const ToleranceRun &run, std::ostream &out)
{
    const StudyResult &r = run.result;
    out << "\nsensitivity: each tolerance alone at -D and +D, the change from the nominal part,\n"
        << "largest effect on the " << criterion_words(run.study.criterion) << " first\n";
    // These headings name the entries of figures[] in their order, between the two leading columns
    // and the effect.
    std::vector<TableRow> rows{{"parameter", "error", "EFL", "best focus", "RMS wavefront", "RMS spot",
                                "Strehl ratio", "effect"}};
    const PartFigures &n = r.nominal;
    // Two lines for each parameter, -D and then +D. The name and the effect stand on the first
    // alone, since the effect belongs to the pair. The rows are not sorted here: the heading's
    // "first" rests on the order in which the study returns them.
    for (const SensitivityRow &row : r.sensitivity)
        for (const int side : {-1, 1}) {
            const PartFigures &f = side < 0 ? row.minus : row.plus;
            TableRow line{side < 0 ? parameter_name(row.parameter) : "", (side < 0 ? "-" : "+") + g(row.delta)};
            // A figure missing on either side makes the difference NaN, which prints as "-". An
            // EFL that goes from 2 to 2.003 prints "+0.003".
            for (const Figure &fig : figures)
                line.push_back(change(f.*fig.value - n.*fig.value));
            line.push_back(side < 0 ? g(row.effect, 3) : "");
            rows.push_back(line);
        }
    print_aligned(rows, out);
}

void print_distribution(const ToleranceRun &run, std::ostream &out)
{
    const StudySettings &s = run.study;
    const StudyResult &r = run.result;
    // The last number is inclusive: 500 trials from 500 are "trials 500 to 999". This needs at
    // least one trial, which --trials demands.
    out << "\ntrials " << s.first_trial << " to " << s.first_trial + s.trials - 1 << " (" << s.trials
        << "), seed " << s.seed << ", every error drawn at once\n";
    std::vector<TableRow> rows{{"figure", "trials", "mean", "sd", "p2", "p10", "p50", "p90", "p98"}};
    for (const Figure &fig : figures) {
        // The count is printed beside each figure because it can differ between figures: a trial
        // may lack a Strehl ratio and still have an EFL.
        const Spread sp = spread_of(column(r, fig.value));
        rows.push_back({fig.name, std::to_string(sp.count), g(sp.mean, 8), g(sp.sd, 3), g(sp.p2, 8), g(sp.p10, 8),
                        g(sp.p50, 8), g(sp.p90, 8), g(sp.p98, 8)});
    }
    print_aligned(rows, out);
    // Two separate counts, each adding 1 for a trial whose reason is not empty. They tell why a
    // figure may rest on fewer trials than were run.
    int without = 0, geometric = 0;
    for (const Trial &t : r.trials) {
        without += !t.figures.why_none.empty();
        geometric += !t.figures.why_no_strehl.empty();
    }
    if (without > 0)
        out << without << " trials have no figures (their rays did not all reach the image, or no focus): "
            << "they do not meet the limit\n";
    if (geometric > 0)
        out << geometric << " trials have no Strehl ratio: their wavefront is too steep for the PSF's sampling "
            << "(the image is geometric)\n";
}

} // namespace

void print_tolerance_text(const ToleranceRun &run, std::ostream &out)
{
    const StudySettings &s = run.study;
    const FocusOptions &o = s.beam.options;
    const std::string n = std::to_string(o.pupil);
    // The settings come first, with defaults resolved, so the report tells by itself what was run.
    // The image plane is printed only without a compensator, when all parts share it.
    print_aligned(
        {plugin_row(run.plugin), profile_row(s.nominal.profile),
         {"element", element_line(s.nominal.element, o.trace.outside_index)},
         {"beam", std::string(o.field_deg == 0 ? "parallel to the axis" : "tilted " + g(o.field_deg) + " degrees") +
                      ", semi-diameter " + g(o.aperture, 10) + ", pupil grid " + n + " x " + n + ", " +
                      g(o.wavelength_um) + " um"},
         {"tolerances", tolerances_words(s)},
         {"compensator", s.beam.compensator == Compensator::focus
                             ? "each part refocused to its own best focus"
                             : "none: each part judged at the nominal best focus z = " + g(run.result.beam.image_plane, 10)},
         {"criterion", limit_words(s.criterion, s.limit)}},
        out);
    print_nominal(run.result, out);
    // A study without sensitivity rows would otherwise print a heading over an empty table.
    if (!run.result.sensitivity.empty())
        print_sensitivity(run, out);
    print_distribution(run, out);
    const Yield &y = run.result.yield;
    // Trials without figures do not meet the limit but remain in the total. With 950 of 1000
    // passing a Strehl limit of 0.8, this starts "yield: 95.0% (950 of 1000) have Strehl ratio >=
    // 0.8".
    out << "\nyield: " << pct(y.fraction) << " (" << y.met << " of " << y.trials << ") have "
        << limit_words(s.criterion, s.limit) << "; 95% interval " << pct(y.low) << " to " << pct(y.high)
        << " (Wilson)\n";
}

} // namespace grin
