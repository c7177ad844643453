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

// Turns a finished fit into text, CSV or JSON on a stream. print_fit picks one of three printers;
// all of them give the block, the residuals and the condition, and the text and JSON ones also say
// what was fitted and repeat the block as --n0 and --coef arguments. The figures arrive computed,
// and no state is kept between calls. Terms are numbered from 0, which is n0, so term j above 0 is
// coef[j - 1], and coef[4] is k.
std::string free_terms(const HeldTerms &held)
{
    std::string names;
    for (int j = 0; j < term_count; ++j)
        if (!held.held[j])
            names += (names.empty() ? "" : ", ") + std::string(term_names[j]);
    return names;
}


namespace {

std::string arguments(const Profile &block)
{
    return "--n0 " + format_double(block.n0) + " --coef " + coef_text(block.coef);
}

// An empty data_path is what selects the law, as in WantedIndices. The test on the law has two
// outcomes, so a law added to the enumeration would be described as the fisheye until this text is
// extended.
std::string wanted_text(const FitSettings &settings, const Survey &survey)
{
    const std::size_t points = survey.used;
    if (settings.data_path.empty())
        return std::string(settings.law == Law::luneburg ? "Luneburg law n = N sqrt(2 - (r/R)^2)"
                                                  : "Maxwell fisheye n = 2 N / (1 + (r/R)^2)") +
               ", R " + format_double(settings.radius) + ", N " + format_double(settings.outside) + ": " +
               std::to_string(points) + " samples on [0, R]";
    return printable(settings.data_path) + ": " + std::to_string(points) +
           (points == 1 ? " point" : " points") + ", r from " + format_with("%.6g", survey.r_min) + " to " +
           format_with("%.6g", survey.r_max);
}

// Starts with a space and brings its own brackets so that it can follow free_terms directly: a2
// held at 0.5 gives " (held: a2 = 0.5)". With nothing held it is empty, and the line ends after
// the free terms.
std::string held_text(const HeldTerms &held)
{
    std::string text;
    for (int j = 0; j < term_count; ++j)
        if (held.held[j])
            text +=
                (text.empty() ? "" : ", ") + std::string(term_names[j]) + " = " + format_double(held.value[j]);
    return text.empty() ? "" : " (held: " + text + ")";
}

void print_text(const Plugin &plugin, const FitSettings &settings, const Profile &block,
                const FitResult &fitted, const Residuals &residuals, const Survey &survey, std::ostream &out)
{
    // Sections of aligned rows, a blank line between them.
    std::vector<std::vector<TableRow>> sections(4);
    sections[0] = {plugin_row(plugin),
                 {"wanted", wanted_text(settings, survey)},
                 {"fitted", free_terms(settings.held) + held_text(settings.held)}};
    sections[1].push_back({"n0", format_double(block.n0)});
    // The index shifts by one because n0 has a field of its own in the block. k is not among the
    // named terms, so it gets its row separately.
    for (int j = 1; j < term_count; ++j)
        sections[1].push_back({term_names[j], format_double(block.coef[j - 1])});
    sections[1].push_back({"k", format_double(block.coef[4])});
    const bool poor = fitted.condition > 1e6;
    // The power of ten in the condition is taken as the digits lost, rounded down: 3e7 has a
    // logarithm of about 7.48 and gives 7. The text is used above 1e6, so the smallest count shown
    // is 6.
    const std::string lost = std::to_string(static_cast<int>(std::log10(fitted.condition)));
    sections[2] = {
        {"rms", format_with("%.3g", residuals.rms) + " (residual: the plug-in's n minus the wanted n)"},
        {"max", format_with("%.3g", residuals.max) + " at r = " + format_with("%.3g", residuals.at)},
        {"condition", format_with("%.3g", fitted.condition) +
                          (poor ? " (poor: the last " + lost + " of the terms' 16 digits mean little)" : "")}};
    sections[3] = {{"arguments", arguments(block)}};
    // One width for the first column throughout.
    for (auto &section : sections)
        for (TableRow &row : section)
            row[0].resize(std::max<std::size_t>(row[0].size(), 9), ' ');
    // Each section is aligned by itself; the columns agree between sections because the labels
    // were first padded to 9 characters, the length of "condition" and "arguments".
    for (std::size_t i = 0; i < sections.size(); ++i) {
        out << (i ? "\n" : "");
        print_aligned(sections[i], out);
    }
}

void print_json(const Plugin &plugin, const FitSettings &settings, const Profile &block,
                const FitResult &fitted, const Residuals &residuals, std::size_t points, std::ostream &out)
{
    Json j = document_head(plugin);
    // A document has either "law" or "data", so the key present tells a reader where the wanted
    // indices came from.
    if (settings.data_path.empty())
        j["law"] = {
            {"name", law_name(settings.law)}, {"radius", settings.radius}, {"outside", settings.outside}};
    else
        j["data"] = settings.data_path;
    put_profile_object(j, block);
    // Stored as numbers, without the rounding to three digits that the text applies.
    j["rms"] = residuals.rms;
    j["max"] = residuals.max;
    j["at"] = residuals.at;
    j["points"] = points;
    j["condition"] = fitted.condition;
    j["arguments"] = arguments(block);
    write_json(out, j);
}

void print_csv(const Profile &block, const FitResult &fitted, const Residuals &residuals, std::size_t points,
               std::ostream &out)
{
    // The cells pushed below must keep the order of these names: n0, five from coef (a1 to a4,
    // then k), three residual figures, then points and condition, 1 + 5 + 3 + 2 = 11.
    print_csv_row({"n0", "a1", "a2", "a3", "a4", "k", "rms", "max", "at", "points", "condition"}, out);
    TableRow row{format_double(block.n0)};
    for (const double c : block.coef)
        row.push_back(format_double(c));
    for (const double value : {residuals.rms, residuals.max, residuals.at})
        row.push_back(format_double(value));
    row.push_back(std::to_string(points));
    row.push_back(format_double(fitted.condition));
    print_csv_row(row, out);
}

} // namespace

// The text needs the whole survey because it quotes the range of r of a data file; CSV and JSON
// take just the count of points used.
void print_fit(const Plugin &plugin, const FitSettings &settings, const Profile &block, const FitResult &fitted,
               const Residuals &residuals, const Survey &survey, Format format, std::ostream &out)
{
    switch (format) {
    case Format::text:
        print_text(plugin, settings, block, fitted, residuals, survey, out);
        break;
    case Format::csv:
        print_csv(block, fitted, residuals, survey.used, out);
        break;
    case Format::json:
        print_json(plugin, settings, block, fitted, residuals, survey.used, out);
        break;
    }
}

} // namespace grin
