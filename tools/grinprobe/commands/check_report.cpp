// check_report.cpp -- the results of the checks, with what they ran on.
#include "check_report.h"

#include "json_output.h"
#include "table.h"

namespace grin {

void print_checks(const std::string &plugin_path, const Profile &profile, const CheckSettings &settings,
                  const std::vector<CheckResult> &results, Format format, std::ostream &out)
{
    std::size_t failed = 0;
    for (const CheckResult &r : results)
        failed += r.passed ? 0 : 1;

    if (format == Format::csv) {
        print_csv_row({"check", "result", "detail"}, out);
        for (const CheckResult &r : results)
            print_csv_row({r.name, r.passed ? "pass" : "FAIL", r.detail}, out);
        return;
    }
    if (format == Format::json) {
        Json doc{{"plugin", plugin_path}, {"evaluator", module_stem(plugin_path)},
                 {"n0", profile.n0}, {"coef", profile.coef}, {"box", settings.box},
                 {"points", settings.points}, {"seed", settings.seed}};
        Json &checks = doc["checks"] = Json::array();
        for (const CheckResult &r : results) {
            Json check{{"check", r.name}, {"passed", r.passed}, {"detail", r.detail}};
            if (r.has_worst) {
                check["worst_point"] = r.worst_point;
                check["relative_error"] = r.worst_error;
            }
            checks.push_back(std::move(check));
        }
        doc["passed"] = failed == 0;
        write_json(out, doc);
        return;
    }

    const auto range = [&](int i) {
        return "[" + format_double(settings.box[i]) + ", " + format_double(settings.box[i + 3]) + "]";
    };
    print_aligned({{"plug-in", plugin_path + " (" + module_stem(plugin_path) + ")"},
                   {"profile", "n0 " + format_double(profile.n0) + ", coef " + coef_text(profile.coef)},
                   {"points", std::to_string(settings.points) + " in x " + range(0) + ", y " + range(1) +
                                  ", z " + range(2) + ", seed " + std::to_string(settings.seed)}},
                  out);
    out << '\n';
    std::vector<TableRow> rows{{"check", "result", "detail"}};
    for (const CheckResult &r : results)
        rows.push_back({r.name, r.passed ? "pass" : "FAIL", r.detail});
    print_aligned(rows, out);
    out << '\n';
    if (failed == 0) {
        out << "all " << results.size() << " checks passed\n";
    } else {
        std::string names;
        for (const CheckResult &r : results)
            if (!r.passed)
                names += (names.empty() ? "" : ", ") + r.name;
        out << "FAILED: " << failed << " of " << results.size() << " checks (" << names << ")\n";
    }
}

} // namespace grin
