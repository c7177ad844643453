// fit_command.cpp -- fit: survey the wanted indices, fit, then evaluate the
// plug-in with the fitted block at every one of them.
#include "fit_command.h"

#include <cmath>
#include <sstream>

#include "escape.h"
#include "evaluation.h"
#include "fit_figure.h"
#include "fit_report.h"
#include "fit_wanted.h"
#include "output_file.h"
#include "parse.h"
#include "profile.h"
#include "progress.h"

namespace grin {

namespace {

// ---- the fit and what the plug-in makes of it ------------------------------------------

// The index the plug-in gives at a point for the profile.
double plugin_index(const Plugin &plugin, const Profile &profile, const std::array<double, 3> &point)
{
    return evaluate(plugin.evaluator(), profile, point).n;
}

FitResult fit(const FitSettings &s, const Survey &v)
{
    // All at the centre: only n0 can be told, and the condition says so.
    ProfileFit problem(s.held, v.r_max > 0 ? v.r_max : 1);
    each_wanted(s, [&](const WantedIndex &w) { problem.add(w.r, w.n, w.weight); });
    return problem.solve();
}

Profile block_of(const FitResult &f, double k)
{
    return {f.terms[0], {f.terms[1], f.terms[2], f.terms[3], f.terms[4], k}};
}

Residuals residuals(const Plugin &plugin, const FitSettings &s, const Profile &b, FitFigure *figure)
{
    Residuals res;
    double sum_wd2 = 0, sum_w = 0;
    bool first = true;
    each_wanted(s, [&](const WantedIndex &w) {
        if (!(w.weight > 0))
            return;
        const double d = plugin_index(plugin, b, w.point) - w.n;
        sum_wd2 += w.weight * d * d;
        sum_w += w.weight;
        if (first || !(std::fabs(d) <= res.max)) {
            first = false;
            res.max = std::fabs(d);
            res.worst = d;
            res.at = w.r;
        }
        if (figure)
            figure->add(w.r, w.n, d);
    });
    res.rms = std::sqrt(sum_wd2 / sum_w);
    return res;
}

// ---- the checks between the passes ---------------------------------------------------

// Empty when the points can be fitted; otherwise why not.
std::string why_unfit(const FitSettings &s, const Survey &v)
{
    const auto free = static_cast<std::size_t>(s.held.free_count());
    if (v.used >= free)
        return "";
    const std::string source = s.data_path.empty() ? "the law" : quoted(s.data_path);
    return source + ": " + std::to_string(v.used) + " point" + (v.used == 1 ? "" : "s") +
           (v.used < v.rows ? " with a weight above 0" : "") + " for " + std::to_string(free) +
           " free terms (" + free_terms(s.held) + "): give more points or hold terms with --fix";
}

std::string why_undetermined(const FitSettings &s, const Survey &v, const FitResult &f)
{
    if (f.condition <= fit_condition_limit)
        return "";
    const std::string source = s.data_path.empty() ? "the law" : quoted(s.data_path);
    return source + ": the points do not determine the free terms (" + free_terms(s.held) + "): condition number " +
           format_with("%.3g", f.condition) + ", with every r from " + format_with("%.3g", v.r_min) + " to " +
           format_with("%.3g", v.r_max) + "; hold terms with --fix or give points over a wider range of r";
}

// Empty when every term of the block is a finite double; otherwise which
// one is not.  Terms scale as r^-j, so a tiny length scale overflows them.
std::string why_unrepresentable(const FitSettings &s, const Survey &v, const Profile &b)
{
    static const char *const names[] = {"a1", "a2", "a3", "a4"};
    std::string bad = std::isfinite(b.n0) ? "" : "n0 = " + format_double(b.n0);
    for (int j = 0; j < 4 && bad.empty(); ++j)
        if (!std::isfinite(b.coef[j]))
            bad = std::string(names[j]) + " = " + format_double(b.coef[j]);
    if (bad.empty())
        return "";
    const std::string source = s.data_path.empty() ? "the law" : quoted(s.data_path);
    return source + ": the fitted block has no finite value (" + bad + ") for r up to " +
           format_with("%.3g", v.r_max) + "; give lengths in a larger unit";
}

} // namespace

ExitCode run_fit(const Plugin &plugin, const FitSettings &s, Format format, std::ostream &out, std::ostream &err)
{
    Survey v;
    FitResult f;
    try {
        progress_phase("during fit, reading the wanted indices");
        v = survey(s);
        std::string why = why_unfit(s, v);
        if (why.empty()) {
            f = fit(s, v);
            why = why_undetermined(s, v, f);
        }
        if (!why.empty()) {
            err << "grinprobe: error: fit: " << why << '\n';
            return ExitCode::usage;
        }
    } catch (const ParseError &e) {
        err << "grinprobe: error: fit: " << e.what() << '\n';
        return ExitCode::usage;
    }

    progress_phase("during fit, evaluating the fitted block");
    const Profile b = block_of(f, s.k);
    if (const std::string why = why_unrepresentable(s, v, b); !why.empty()) {
        err << "grinprobe: error: fit: " << why << '\n';
        return ExitCode::usage;
    }
    FitFigure figure({s.data_path.empty(), s.law, s.radius, s.data_path}, v.used, v.r_min, v.r_max, b);
    const Residuals res = residuals(plugin, s, b, s.svg_path.empty() ? nullptr : &figure);

    print_fit(plugin, s, b, f, res, v, format, out);
    if (s.svg_path.empty())
        return ExitCode::ok;
    std::ostringstream svg;
    const auto fitted_index = [&](double r) { return plugin_index(plugin, b, {r, 0, 1 / b.coef[4]}); };
    write_panel_svg(svg, figure.plot(fitted_index, res.worst, res.at));
    try {
        write_file_safely(s.svg_path, svg.str());
    } catch (const OutputFileError &e) {
        err << "grinprobe: error: fit: writing the picture: " << e.what() << '\n';
        return ExitCode::failure;
    }
    // Not into JSON or CSV, which a program reads.
    (format == Format::text ? out : err) << "wrote " << printable(s.svg_path) << '\n';
    return ExitCode::ok;
}

} // namespace grin

