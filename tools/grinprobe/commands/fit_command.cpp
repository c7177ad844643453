// fit_command.cpp -- fit: survey the wanted indices, fit, then evaluate the
// plug-in with the fitted block at every one of them.
#include "fit_command.h"
#include "error_report.h"

#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "command.h"
#include "cli_table.h"
#include "option_groups.h"
#include "usage_error.h"
#include "escape.h"
#include "evaluation.h"
#include "fit_figure.h"
#include "fit_report.h"
#include "fit_wanted.h"
#include "parse.h"
#include "picture_output.h"
#include "profile.h"
#include "progress.h"

namespace grin {

namespace {

// ---- the fit and what the plug-in makes of it ------------------------------------------

// The index the plug-in gives at a point for the profile.
double plugin_index(const Plugin &plugin, const Profile &profile, const std::array<double, 3> &point)
{
    // Goes through the same evaluator whichever caller asks, so the residuals and the fitted curve
    // in the picture come from the plug-in's own arithmetic, not from a formula kept here.
    return evaluate(plugin.evaluator(), profile, point).n;
}

// Adds the wanted indices to the least-squares problem one by one and solves it. The largest r
// goes in with them as the length that the powers of r are measured against. The result needs
// checking with why_undetermined before its terms are used.
FitResult fit_terms(const FitSettings &settings, const WantedIndices &wanted)
{
    // All at the centre: only n0 can be told, and the condition says so.
    const double r_max = wanted.survey().r_max;
    // The fallback of 1 keeps a length of zero out of the fit when every r is 0.
    ProfileFit problem(settings.held, r_max > 0 ? r_max : 1);
    wanted.each([&](const WantedIndex &w) { problem.add(w.r, w.n, w.weight); });
    return problem.solve();
}

Profile block_of(const FitResult &fitted, double k)
{
    // Term 0 is n0 and terms 1 to 4 are a1 to a4, which land in coef[0] to coef[3]. The curvature
    // is not fitted: it passes through unchanged as coef[4], where the drawing code below reads it
    // back to find the centre.
    return {fitted.terms[0], {fitted.terms[1], fitted.terms[2], fitted.terms[3], fitted.terms[4], k}};
}

// The plug-in evaluated at every row with a weight, in order, a batch of
// rows at a time: its calls back to back and the tally after them, so that
// a call need not wait for the bookkeeping of the one before (the tracer's
// lanes do the same).  The calls and the sums are those of one row at a
// time, in the same order.
Residuals measure_residuals(const Plugin &plugin, const WantedIndices &wanted, const Profile &block,
                            FitFigure *figure)
{
    // With 20 weighted rows the plug-in is called for 8, 8 and then 4 of them, the last 4 by the
    // call after the loop.
    constexpr int batch = 8;
    std::array<WantedIndex, batch> rows;
    std::array<double, batch> index;
    int count = 0;
    ResidualTally tally;
    const auto evaluate_batch = [&] {
        for (int k = 0; k < count; ++k)
            index[k] = plugin_index(plugin, block, rows[k].point);
        for (int k = 0; k < count; ++k) {
            // A non-finite index still goes to the tally, which is how run_fit learns how many
            // there were and where the first one was. Only the figure skips it, and the figure is
            // null when no picture was asked for.
            const double d = tally.add(rows[k], index[k]);
            if (figure && std::isfinite(index[k]))
                figure->add(rows[k].r, rows[k].n, d);
        }
        // Without this reset the next row would be stored at rows[8], past the end of the array.
        count = 0;
    };
    wanted.each([&](const WantedIndex &w) {
        // Written as a negation so that a NaN weight is skipped along with zero and negative ones.
        if (!(w.weight > 0))
            return;
        rows[count++] = w;
        if (count == batch)
            evaluate_batch();
    });
    // Evaluates the rows left in a part-filled batch; when the count is 0 it does nothing.
    evaluate_batch();
    return tally.result();
}

// ---- the checks between the passes ---------------------------------------------------

// Empty when the points can be fitted; otherwise why not.
std::string why_unfit(const FitSettings &settings, const Survey &survey)
{
    const auto free = static_cast<std::size_t>(settings.held.free_count());
    // A count only: n0 and a1..a4 with a1 and a3 held leave 3 free terms, so 2 points are refused
    // and 3 pass. Whether the points really tell the terms apart is known only after the solve,
    // from the condition number.
    if (survey.used >= free)
        return "";
    // An empty data_path is what marks a law fit, here and in the messages and figure below.
    const std::string source = settings.data_path.empty() ? "the law" : quoted(settings.data_path);
    return source + ": " + std::to_string(survey.used) + " point" + (survey.used == 1 ? "" : "s") +
           (survey.used < survey.rows ? " with a weight above 0" : "") + " for " + std::to_string(free) +
           " free terms (" + free_terms(settings.held) + "): give more points or hold terms with --fix";
}

// Points bunched far from r = 0 make the powers of r alike: a wider range
// helps.  Over a range that is wide already, the points bunch in part of
// it (all but a few near r = 0): spreading them helps.
std::string spread_hint(const Survey &survey)
{
    // With r from 6 to 10 the span of 4 is below half of 10, so a wider range is advised; with r
    // from 1 to 10 the span of 9 is not, so an even spread is.
    if (survey.r_max - survey.r_min < 0.5 * survey.r_max)
        return "give points over a wider range of r";
    return "spread the points more evenly over r, which they leave mostly empty";
}

// Judges the solved fit, so it can run only after fit_terms. An empty result means the terms may
// be used.
std::string why_undetermined(const FitSettings &settings, const Survey &survey, const FitResult &fitted)
{
    // A NaN condition number fails this comparison and so is refused like one that is too large.
    if (fitted.condition <= fit_condition_limit)
        return "";
    const std::string source = settings.data_path.empty() ? "the law" : quoted(settings.data_path);
    return source + ": the points do not determine the free terms (" + free_terms(settings.held) +
           "): condition number " + format_with("%.3g", fitted.condition) + ", with every r from " +
           format_with("%.3g", survey.r_min) + " to " + format_with("%.3g", survey.r_max) +
           "; hold terms with --fix or " + spread_hint(survey);
}

// Empty when every term of the block is a finite double; otherwise which
// one is not.  Terms scale as r^-j, so a tiny length scale overflows them.
std::string why_unrepresentable(const FitSettings &settings, const Survey &survey, const Profile &block)
{
    // Names follow the order of coef[0] to coef[3]. The curvature in coef[4] is not looked at,
    // since it comes from the options and not from the solve.
    static const char *const names[] = {"a1", "a2", "a3", "a4"};
    std::string bad = std::isfinite(block.n0) ? "" : "n0 = " + format_double(block.n0);
    // Stops at the first bad term, so the message names one. With lengths near 1e-100, a4 scales
    // as 1e400, beyond the largest double of about 1.8e308, while a3 at 1e300 still fits.
    for (int j = 0; j < 4 && bad.empty(); ++j)
        if (!std::isfinite(block.coef[j]))
            bad = std::string(names[j]) + " = " + format_double(block.coef[j]);
    if (bad.empty())
        return "";
    const std::string source = settings.data_path.empty() ? "the law" : quoted(settings.data_path);
    return source + ": the fitted block has no finite value (" + bad + ") for r up to " +
           format_with("%.3g", survey.r_max) + "; give lengths in a larger unit";
}

} // namespace

// The position of a name in term_names, or -1 for a name that is not a term; a caller has to test
// for -1 before indexing with the result.
int fit_term_index(const std::string &name)
{
    for (int j = 0; j < term_count; ++j)
        if (name == term_names[j])
            return j;
    return -1;
}

// Input is refused in stages, each relying on the one before: enough points, a well-conditioned
// solve, then finite terms. Nothing goes to out until all three have passed, so a run that ends in
// ExitCode::usage leaves out empty.
ExitCode run_fit(const Plugin &plugin, const FitSettings &settings, Format format, std::ostream &out,
                 std::ostream &err)
{
    // Optional so that construction, which can throw ParseError, happens inside the try block
    // while the object stays alive for the residuals after it.
    std::optional<WantedIndices> wanted;
    FitResult fitted;
    try {
        progress_phase("during fit, reading the wanted indices");
        wanted.emplace(settings);
        // The count is tested before solving and the condition after it; one string carries either
        // reason, and empty means go on.
        std::string why = why_unfit(settings, wanted->survey());
        if (why.empty()) {
            fitted = fit_terms(settings, *wanted);
            why = why_undetermined(settings, wanted->survey(), fitted);
        }
        if (!why.empty()) {
            report_error(err, "fit", why);
            return ExitCode::usage;
        }
    } catch (const ParseError &e) {
        report_error(err, "fit", e.what());
        return ExitCode::usage;
    }

    // The plug-in is first called after this point; the survey and the solve work on the wanted
    // indices alone.
    progress_phase("during fit, evaluating the fitted block");
    const Survey &survey = wanted->survey();
    const Profile block = block_of(fitted, settings.k);
    // Comes before measure_residuals so that the plug-in is not handed a block with infinite or
    // NaN terms.
    if (const std::string why = why_unrepresentable(settings, survey, block); !why.empty()) {
        report_error(err, "fit", why);
        return ExitCode::usage;
    }
    FitFigure figure({settings.data_path.empty(), settings.law, settings.radius, settings.data_path},
                     survey.used, survey.r_min, survey.r_max, block);
    // The null pointer leaves the figure without points when there is no picture to draw.
    const Residuals residuals =
        measure_residuals(plugin, *wanted, block, settings.svg_path.empty() ? nullptr : &figure);

    // Printed before the non-finite check, so the fitted block and its figures are shown even when
    // the run then ends in failure.
    print_fit(plugin, settings, block, fitted, residuals, survey, format, out);
    if (residuals.non_finite > 0)
        report_error(err, "fit",
                     "the plug-in's index is not finite at " + std::to_string(residuals.non_finite) + " of " +
                         std::to_string(residuals.samples) + " samples, the first " +
                         format_double(residuals.first_index) + " at " + point_text(residuals.first_point) +
                         "; the figures leave them out");
    const ExitCode code = residuals.non_finite > 0 ? ExitCode::failure : ExitCode::ok;
    if (settings.svg_path.empty())
        return code;
    const auto draw = [&](std::ostream &svg) {
        // The fitted profile where the host will use it: through the
        // plug-in, across the axis through the centre.
        std::vector<double> fitted_index;
        // The centre is at (0, 0, 1/k), so the point (r, 0, 1/k) lies exactly r from it. For k =
        // 0.5 and r = 1.5 that is (1.5, 0, 2).
        for (const double r : figure.fitted_radii())
            fitted_index.push_back(plugin_index(plugin, block, {r, 0, 1 / block.coef[4]}));
        // The indices must be in the order of fitted_radii and be set before write_fit_svg draws
        // them.
        figure.set_fitted(std::move(fitted_index), residuals.worst, residuals.at);
        write_fit_svg(svg, figure);
    };
    const ExitCode written = write_picture("fit", settings.svg_path, format, draw, out, err);
    // A picture that could not be written decides the exit code; one that was written does not
    // hide an earlier failure from non-finite indices.
    return written != ExitCode::ok ? written : code;
}

namespace {

// Checks the combinations that no single option's row can judge, and fills in the default
// curvature. It asks p.given instead of the settings, because a default value looks the same as
// one that was typed.
void check_fit_line(Parse &p)
{
    FitSettings &fit = p.inv.fit;
    const auto given = [&](const char *name) { return p.given.count(name) != 0; };
    const auto error = [](const std::string &message) { return UsageError(Command::fit, "fit " + message); };

    const bool law = given("--law");
    // Equal means both or neither were given; the value of law then tells which message applies.
    if (law == given("--data"))
        throw error(law ? "--data, --law: data or a law, not both"
                        : "--data, --law: give --data FILE or --law luneburg|fisheye --radius R");
    if (law && !given("--radius"))
        throw error("--law: needs --radius R, the radius the law spans");
    for (const char *name : {"--radius", "--outside", "--samples"})
        if (!law && given(name))
            throw error(std::string(name) + ": belongs to a --law; data carry their own r and n");
    if (!given("--k")) {
        if (!law)
            throw error("--data: needs --k K, the curvature that goes into the block (it also puts the centre "
                        "of x,y,z data at (0, 0, 1/K))");
        // The radius is known to be given and positive by now, thanks to the check above and the
        // option's own parser. R = 2 gives k = 0.5, which puts the centre at z = 2.
        fit.k = 1 / fit.radius;
        // A positive but tiny radius such as 1e-310 makes 1/R overflow to infinity.
        if (!std::isfinite(fit.k))
            throw error("--radius: 1/R is too large for a curvature; give --k K");
    }
    if (fit.held.free_count() == 0)
        throw error("--fix: holds every term, so nothing is left to fit");
}

// fit's line: its help and its option rows, and check_fit_line above.
CommandEntry fit_entry()
{
    return {Command::fit, command_name(Command::fit), "the n0 and coefficients closest to measured indices or a law",
     " (--data FILE | --law luneburg|fisheye --radius R [--outside N] [--samples N])\n"
     "       [--k K] [--fix NAME=VALUE,...] [--svg FILE]",
     " --law luneburg --radius 2 --fix a1=0,a3=0",
     "Finds n0 and a1..a4 by least squares, for the curvature k given, so that\n"
     "the profile comes closest to the wanted index: measured data or a law.\n"
     "A data file is CSV with a header naming its columns: r,n (the index at a\n"
     "distance from the centre) or x,y,z,n (the index at points, the centre at\n"
     "(0, 0, 1/k)), with an optional weight column; '#' comments and blank\n"
     "lines are skipped.  The laws, over [0, R] with N from --outside:\n"
     "  luneburg    n = N sqrt(2 - (r/R)^2)\n"
     "  fisheye     n = 2 N / (1 + (r/R)^2)\n"
     "fitted in the continuous least-squares sense.  The plug-in is evaluated\n"
     "with the fitted block at every point (r,n data and laws at (r, 0, 1/k),\n"
     "where its distance from the centre is r exactly), so the residuals shown\n"
     "(the plug-in's n minus the wanted n) are what a host gets.  Points that\n"
     "do not determine the free terms are refused, with their condition number.\n",
     joined({std::vector<Option>{
      {"--data", "FILE", "CSV of wanted indices: r,n or x,y,z,n, and weight", false,
       [](Parse &p, const std::string &v) {
           // run_fit takes no input stream, so '-' cannot stand for standard input as it does for
           // eval's --points.
           if (v == "-")
               throw ParseError("expected a file, not standard input ('-'): save the data to a file and "
                                "give its name");
           p.inv.fit.data_path = file_name(v);
       }},
      {"--law", "luneburg|fisheye", "fit a law instead of data", false,
       [](Parse &p, const std::string &v) {
           if (v == "luneburg")
               p.inv.fit.law = Law::luneburg;
           else if (v == "fisheye")
               p.inv.fit.law = Law::fisheye;
           else
               throw ParseError("expected luneburg or fisheye, found " + quoted(v));
       }},
      {"--radius", "R", "the law's radius", false,
       [](Parse &p, const std::string &v) { p.inv.fit.radius = positive_number(v); }},
      {"--outside", "N", "the law's N, the surrounding index" + by_default(FitSettings{}.outside), false,
       [](Parse &p, const std::string &v) { p.inv.fit.outside = positive_number(v); }},
      {"--samples", "N", "odd number of samples of the law" + by_default(double(FitSettings{}.samples)), false,
       [](Parse &p, const std::string &v) {
           // Simpson's rule works on pairs of intervals, so the number of samples must be odd: 3
           // samples make the smallest case of 2 intervals. Both ends of the accepted range are
           // odd themselves.
           const auto samples = static_cast<std::size_t>(parse_count(v, 3, 10000001));
           if (samples % 2 == 0)
               throw ParseError("expected an odd number (Simpson's rule), found " + quoted(v));
           p.inv.fit.samples = samples;
       }},
      {"--k", "K", "the curvature in the block (default 1/R for a law)", false,
       [](Parse &p, const std::string &v) {
           const double k = finite_number(v);
           // Testing 1/k instead of k refuses zero and also values such as 1e-310, whose
           // reciprocal overflows and would leave the centre without a finite position.
           if (!std::isfinite(1 / k))
               throw ParseError("expected a non-zero curvature, found " + quoted(v) + " (the centre is at (0, 0, 1/k))");
           p.inv.fit.k = k;
       }},
      {"--fix", "NAME=VALUE,...", "hold terms (n0, a1..a4) at values; a1=0,a3=0: even", false,
       [](Parse &p, const std::string &v) { p.inv.fit.held = held_terms(v); }},
     }, {svg_row<&Invocation::fit>("also draw the wanted and fitted index and the residual")}}),
     "fit finds n0 and the coefficients; hold one with --fix NAME=VALUE, give k with --k", check_fit_line};
}

} // namespace

extern const CommandDescriptor fit_descriptor = {
    Command::fit, "fit",
    [](const Plugin &plugin, const Invocation &inv, const RunStreams &s) {
        return run_fit(plugin, inv.fit, inv.format, s.out, s.err);
    },
    [](const Invocation &inv) -> const std::string & { return inv.fit.svg_path; },
    [](const Invocation &inv) {
        std::vector<InputFile> files;
        // A law run reads no file, so its list stays empty.
        if (!inv.fit.data_path.empty())
            files.push_back({inv.fit.data_path, "the data this run fits (--data)", false});
        return files;
    },
    nullptr,
    Isolation::one_worker, nullptr, fit_entry};

} // namespace grin
