// fit_command.cpp -- fit: survey the wanted indices, fit, then evaluate the
// plug-in with the fitted block at every one of them.
//
// A data file is read once per pass (survey, fit, residuals) rather than
// kept, so its length costs time, not memory.
#include "fit_command.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <vector>

#include "command_output.h"
#include "escape.h"
#include "evaluation.h"
#include "fit_data.h"
#include "fit_picture.h"
#include "json_output.h"
#include "parse.h"
#include "picture_output.h"
#include "profile.h"
#include "progress.h"
#include "table.h"

namespace grin {

namespace {

// ---- the wanted indices ---------------------------------------------------------

// The plug-in's distance from its centre (0, 0, zc), formed as it forms it.
double distance_from_centre(const std::array<double, 3> &p, double zc)
{
    const double dz = p[2] - zc;
    return std::sqrt((p[0] * p[0] + p[1] * p[1]) + dz * dz);
}

// One wanted index: the point where the plug-in is evaluated for it, its
// distance r from the profile's centre, the index and its weight.
struct WantedIndex {
    std::array<double, 3> point;
    double r;
    double n;
    double weight;
};

// The index the plug-in gives at a point for the profile.
double plugin_index(const Plugin &plugin, const Profile &profile, const std::array<double, 3> &point)
{
    return evaluate(plugin.evaluator(), profile, point).n;
}

using Visit = std::function<void(const WantedIndex &)>;

void each_law_sample(const FitSettings &s, double zc, const Visit &visit)
{
    for (std::size_t i = 0; i < s.samples; ++i) {
        const double r = law_sample_r(i, s.samples, s.radius);
        // Across the axis through the centre the plug-in's distance,
        // sqrt(r r + 0 + 0), is r exactly.
        visit({{r, 0, zc}, r, law_index(s.law, r, s.radius, s.outside), simpson_weight(i, s.samples)});
    }
}

void each_data_row(const FitSettings &s, double zc, const Visit &visit)
{
    errno = 0;
    std::ifstream file(s.data_path, std::ios::binary);
    if (!file)
        throw ParseError("--data: cannot open " + quoted(s.data_path) + ": " +
                         (errno ? std::strerror(errno) : "cannot be read"));
    DataReader reader(file, printable(s.data_path));
    DataRow row;
    while (reader.next(row)) {
        if (reader.layout() == DataLayout::radial)
            visit({{row.r, 0, zc}, row.r, row.n, row.weight});
        else
            visit({row.xyz, distance_from_centre(row.xyz, zc), row.n, row.weight});
    }
}

// Every wanted index, in order; throws ParseError for a bad data file.
void each_wanted(const FitSettings &s, const Visit &visit)
{
    const double zc = 1 / s.k;
    if (s.data_path.empty())
        each_law_sample(s, zc, visit);
    else
        each_data_row(s, zc, visit);
}

struct Survey {
    std::size_t rows = 0;
    std::size_t used = 0; // with a weight above 0
    double r_min = std::numeric_limits<double>::infinity();
    double r_max = 0;
};

Survey survey(const FitSettings &s)
{
    Survey v;
    each_wanted(s, [&](const WantedIndex &w) {
        ++v.rows;
        if (!(w.weight > 0))
            return;
        ++v.used;
        v.r_min = std::min(v.r_min, w.r);
        v.r_max = std::max(v.r_max, w.r);
    });
    return v;
}

// ---- the fit and what the plug-in makes of it ------------------------------------------

std::string free_terms(const HeldTerms &held)
{
    std::string names;
    for (int j = 0; j < term_count; ++j)
        if (!held.held[j])
            names += (names.empty() ? "" : ", ") + std::string(term_names[j]);
    return names;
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

struct Residuals {
    double rms = 0;   // weighted: sqrt(sum w d^2 / sum w)
    double max = 0;   // largest |d| over the points with weight > 0
    double worst = 0; // d there, with its sign
    double at = 0;    // the r of that point
    // Samples where the plug-in's index is not finite: left out of the
    // figures above, and a failure.
    std::size_t non_finite = 0, samples = 0;
    std::array<double, 3> first_point{};
    double first_index = 0;
};

Residuals residuals(const Plugin &plugin, const FitSettings &s, const Profile &b, FitPicture *picture)
{
    Residuals res;
    double sum_wd2 = 0, sum_w = 0;
    bool first = true;
    each_wanted(s, [&](const WantedIndex &w) {
        if (!(w.weight > 0))
            return;
        ++res.samples;
        const double index = plugin_index(plugin, b, w.point);
        if (!std::isfinite(index)) {
            if (res.non_finite++ == 0) {
                res.first_point = w.point;
                res.first_index = index;
            }
            return;
        }
        const double d = index - w.n;
        sum_wd2 += w.weight * d * d;
        sum_w += w.weight;
        if (first || !(std::fabs(d) <= res.max)) {
            first = false;
            res.max = std::fabs(d);
            res.worst = d;
            res.at = w.r;
        }
        if (picture)
            picture->add(w.r, w.n, d);
    });
    res.rms = std::sqrt(sum_wd2 / sum_w);
    return res;
}

// ---- output -----------------------------------------------------------------------

std::string arguments(const Profile &b)
{
    std::string coef;
    for (std::size_t i = 0; i < b.coef.size(); ++i)
        coef += (i ? "," : "") + format_double(b.coef[i]);
    return "--n0 " + format_double(b.n0) + " --coef " + coef;
}

std::string wanted_text(const FitSettings &s, const Survey &v)
{
    const std::size_t points = v.used;
    if (s.data_path.empty())
        return std::string(s.law == Law::luneburg ? "Luneburg law n = N sqrt(2 - (r/R)^2)"
                                                  : "Maxwell fisheye n = 2 N / (1 + (r/R)^2)") +
               ", R " + format_double(s.radius) + ", N " + format_double(s.outside) + ": " +
               std::to_string(points) + " samples on [0, R]";
    return printable(s.data_path) + ": " + std::to_string(points) + (points == 1 ? " point" : " points") +
           ", r from " + format_with("%.6g", v.r_min) + " to " + format_with("%.6g", v.r_max);
}

std::string held_text(const HeldTerms &held)
{
    std::string text;
    for (int j = 0; j < term_count; ++j)
        if (held.held[j])
            text += (text.empty() ? "" : ", ") + std::string(term_names[j]) + " = " + format_double(held.value[j]);
    return text.empty() ? "" : " (held: " + text + ")";
}

void print_text(const Plugin &plugin, const FitSettings &s, const Profile &b, const FitResult &f,
                const Residuals &res, const Survey &v, std::ostream &out)
{
    // Blocks of aligned rows, a blank line between them.
    std::vector<std::vector<TableRow>> blocks(4);
    blocks[0] = {{"plug-in", plugin.path() + " (" + plugin.evaluator_name() + ")"},
                 {"wanted", wanted_text(s, v)},
                 {"fitted", free_terms(s.held) + held_text(s.held)}};
    blocks[1].push_back({"n0", format_double(b.n0)});
    for (int j = 1; j < term_count; ++j)
        blocks[1].push_back({term_names[j], format_double(b.coef[j - 1])});
    blocks[1].push_back({"k", format_double(b.coef[4])});
    const bool poor = f.condition > 1e6;
    const std::string lost = std::to_string(static_cast<int>(std::log10(f.condition)));
    blocks[2] = {{"rms", format_with("%.3g", res.rms) + " (residual: the plug-in's n minus the wanted n)"},
                 {"max", format_with("%.3g", res.max) + " at r = " + format_with("%.3g", res.at)},
                 {"condition", format_with("%.3g", f.condition) +
                                   (poor ? " (poor: the last " + lost + " of the terms' 16 digits mean little)" : "")}};
    blocks[3] = {{"arguments", arguments(b)}};
    // One width for the first column throughout.
    for (auto &block : blocks)
        for (TableRow &row : block)
            row[0].resize(std::max<std::size_t>(row[0].size(), 9), ' ');
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        out << (i ? "\n" : "");
        print_aligned(blocks[i], out);
    }
}

void print_json(const Plugin &plugin, const FitSettings &s, const Profile &b, const FitResult &f,
                const Residuals &res, std::size_t points, std::ostream &out)
{
    Json j;
    j["plugin"] = plugin.path();
    j["evaluator"] = plugin.evaluator_name();
    if (s.data_path.empty())
        j["law"] = {{"name", law_name(s.law)}, {"radius", s.radius}, {"outside", s.outside}};
    else
        j["data"] = s.data_path;
    put_profile(j, b);
    j["rms"] = res.rms;
    j["max"] = res.max;
    j["at"] = res.at;
    j["points"] = points;
    j["condition"] = f.condition;
    j["arguments"] = arguments(b);
    write_json(out, j);
}

void print_csv(const Profile &b, const FitResult &f, const Residuals &res, std::size_t points, std::ostream &out)
{
    print_csv_row({"n0", "a1", "a2", "a3", "a4", "k", "rms", "max", "at", "points", "condition"}, out);
    TableRow row{format_double(b.n0)};
    for (const double c : b.coef)
        row.push_back(format_double(c));
    for (const double v : {res.rms, res.max, res.at})
        row.push_back(format_double(v));
    row.push_back(std::to_string(points));
    row.push_back(format_double(f.condition));
    print_csv_row(row, out);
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
    // Points bunched far from r = 0 make the powers of r alike: a wider
    // range helps.  Over a range that is wide already, the points bunch in
    // part of it (all but a few near r = 0): spreading them helps.
    const bool narrow = v.r_max - v.r_min < 0.5 * v.r_max;
    const std::string hint = narrow ? "give points over a wider range of r"
                                    : "spread the points more evenly over r, which they leave mostly empty";
    return source + ": the points do not determine the free terms (" + free_terms(s.held) + "): condition number " +
           format_with("%.3g", f.condition) + ", with every r from " + format_with("%.3g", v.r_min) + " to " +
           format_with("%.3g", v.r_max) + "; hold terms with --fix or " + hint;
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
    FitPicture picture({s.data_path.empty(), s.law, s.radius, s.data_path}, v.used, v.r_min, v.r_max, b);
    const Residuals res = residuals(plugin, s, b, s.svg_path.empty() ? nullptr : &picture);

    switch (format) {
    case Format::text:
        print_text(plugin, s, b, f, res, v, out);
        break;
    case Format::csv:
        print_csv(b, f, res, v.used, out);
        break;
    case Format::json:
        print_json(plugin, s, b, f, res, v.used, out);
        break;
    }
    if (res.non_finite > 0) {
        err << "grinprobe: error: fit: the plug-in's index is not finite at " << res.non_finite << " of "
            << res.samples << " samples, the first " << format_double(res.first_index) << " at ("
            << format_double(res.first_point[0]) << ", " << format_double(res.first_point[1]) << ", "
            << format_double(res.first_point[2]) << "); the figures leave them out\n";
    }
    const ExitCode code = res.non_finite > 0 ? ExitCode::failure : ExitCode::ok;
    if (s.svg_path.empty())
        return code;
    const auto fitted_index = [&](double r) { return plugin_index(plugin, b, {r, 0, 1 / b.coef[4]}); };
    const auto draw = [&](std::ostream &svg) { write_panel_svg(svg, picture.plot(fitted_index, res.worst, res.at)); };
    const ExitCode written = write_picture("fit", s.svg_path, format, draw, out, err);
    return written != ExitCode::ok ? written : code;
}

} // namespace grin
