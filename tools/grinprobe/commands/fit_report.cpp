// fit_report.cpp -- the block as arguments, the residuals, the condition.
#include "fit_report.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "command_output.h"
#include "escape.h"
#include "fit_law.h"
#include "json_output.h"
#include "table.h"

namespace grin {

std::string free_terms(const HeldTerms &held)
{
    std::string names;
    for (int j = 0; j < term_count; ++j)
        if (!held.held[j])
            names += (names.empty() ? "" : ", ") + std::string(term_names[j]);
    return names;
}


namespace {

std::string arguments(const Profile &b)
{
    return "--n0 " + format_double(b.n0) + " --coef " + coef_text(b.coef);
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

} // namespace

void print_fit(const Plugin &plugin, const FitSettings &s, const Profile &b, const FitResult &f,
               const Residuals &res, const Survey &v, Format format, std::ostream &out)
{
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
}

} // namespace grin
