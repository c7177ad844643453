// check_report.cpp -- the results of the checks, with what they ran on:
// one function per output form.
#include "check_report.h"

#include "command_output.h"
#include "json_output.h"
#include "table.h"

namespace grin {

namespace {

// What a program reads: a row per check.
void print_checks_csv(const std::vector<CheckResult> &results, std::ostream &out)
{
    // The three columns are the same for each check. The worst point and its error have no column
    // here; as separate values they appear in the JSON form only.
    print_csv_row({"check", "result", "detail"}, out);
    for (const CheckResult &r : results)
        print_csv_row({r.name, r.passed ? "pass" : "FAIL", r.detail}, out);
}

// One document: what was checked, with what points, and each result.
void print_checks_json(const std::string &plugin_path, const Profile &profile, const CheckSettings &settings,
                       const std::vector<CheckResult> &results, std::ostream &out)
{
    Json doc = document_head(plugin_path, module_stem(plugin_path));
    put_profile_object(doc, profile);
    doc["box"] = settings.box;
    doc["points"] = settings.points;
    doc["seed"] = settings.seed;
    // A reference into doc, filled in place. The next member, "passed", is added to doc only after
    // the loop, so nothing is inserted beside the array while the reference is in use.
    Json &checks = doc["checks"] = Json::array();
    bool passed = true;
    for (const CheckResult &r : results) {
        Json check{{"check", r.name}, {"passed", r.passed}, {"detail", r.detail}};
        // These two keys are present only for a check that recorded a worst point, so a reader of
        // the JSON must test for them first.
        if (r.has_worst) {
            check["worst_point"] = r.worst_point;
            check["relative_error"] = r.worst_error;
        }
        checks.push_back(std::move(check));
        // One failure makes this false for good. With no results at all it stays true.
        passed = passed && r.passed;
    }
    doc["passed"] = passed;
    write_json(out, doc);
}

// For people: a heading, the table, and a last line saying what failed.
void print_checks_text(const std::string &plugin_path, const Profile &profile, const CheckSettings &settings,
                       const std::vector<CheckResult> &results, std::ostream &out)
{
    // Pairs the corners of one axis: for the box -1,-1,-1,1,1,1, range(0) takes box[0] and box[3],
    // the bounds of x. Valid for i from 0 to 2.
    const auto range = [&](int i) {
        return "[" + format_double(settings.box[i]) + ", " + format_double(settings.box[i + 3]) + "]";
    };
    print_aligned({plugin_row(plugin_path, module_stem(plugin_path)), profile_row(profile),
                   {"points", std::to_string(settings.points) + " in x " + range(0) + ", y " + range(1) +
                                  ", z " + range(2) + ", seed " + std::to_string(settings.seed)}},
                  out);
    out << '\n';
    // The column titles are the first row of the same table, so they are aligned together with the
    // results below them.
    std::vector<TableRow> rows{{"check", "result", "detail"}};
    std::size_t failed = 0;
    std::string names; // of the failed checks
    for (const CheckResult &r : results) {
        rows.push_back({r.name, r.passed ? "pass" : "FAIL", r.detail});
        if (!r.passed) {
            ++failed;
            // The separator goes before each name but the first, which leaves no trailing comma:
            // two failures read "repeat, threads".
            names += (names.empty() ? "" : ", ") + r.name;
        }
    }
    print_aligned(rows, out);
    out << '\n';
    if (failed == 0)
        out << "all " << results.size() << " checks passed\n";
    else
        out << "FAILED: " << failed << " of " << results.size() << " checks (" << names << ")\n";
}

} // namespace

void print_checks(const std::string &plugin_path, const Profile &profile, const CheckSettings &settings,
                  const std::vector<CheckResult> &results, Format format, std::ostream &out)
{
    // The CSV form takes the results alone, while the other two also show the plug-in, profile,
    // box, points and seed. There is no default case, so a compiler that warns about unhandled
    // enumerators can point here when a Format is added.
    switch (format) {
    case Format::csv:
        print_checks_csv(results, out);
        break;
    case Format::json:
        print_checks_json(plugin_path, profile, settings, results, out);
        break;
    case Format::text:
        print_checks_text(plugin_path, profile, settings, results, out);
        break;
    }
}

} // namespace grin
