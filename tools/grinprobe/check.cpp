// check.cpp -- the checks in their order, the points they share, and the
// table of results.
#include "check.h"

#include <random>

#include "check_internal.h"
#include "json_output.h"
#include "table.h"

namespace grin {

using check_detail::Point;
using check_detail::Values;
using check_detail::evaluate;

// One generator supplies x, y and z of each point in turn, so with the same box and seed a larger
// count begins with the same points as a smaller one. A count of zero gives an empty vector.
std::vector<Point> random_points(const std::array<double, 6> &box, std::size_t count, std::uint64_t seed)
{
    std::mt19937_64 generator(seed);
    std::vector<Point> points(count);
    for (Point &p : points)
        for (int i = 0; i < 3; ++i) {
            // A fraction of 53 random bits in [0, 1); the two products cannot
            // overflow however wide the box.
            const double u = static_cast<double>(generator() >> 11) * 0x1p-53;
            // box[i + 3] is the upper bound of the axis whose lower bound is box[i]. With bounds
            // -1 and 1, u = 0.25 gives -0.75 + 0.25 = -0.5.
            p[i] = box[i] * (1 - u) + box[i + 3] * u;
        }
    return points;
}

std::vector<CheckResult> run_checks(const CheckTarget &target, const CheckSettings &settings)
{
    const std::vector<Point> points = random_points(settings.box, settings.points, settings.seed);
    // values[k] belongs to points[k]. These first evaluations are made once, before any check, and
    // handed to the checks that need them, so the two vectors must keep the same length and order.
    std::vector<Values> values(points.size());
    for (std::size_t k = 0; k < points.size(); ++k)
        values[k] = evaluate(target, points[k]);

    using namespace check_detail;
    // A braced list is evaluated left to right, so the checks run in the order written, which is
    // also the order of the printed rows.
    return {check_gradient(target, settings, points, values), check_repeat(target, points, values),
            check_reserved(target, points, values), check_type_query(target),
            check_outputs(target, points), check_threads(target, points, values)};
}

void print_checks(const Plugin &plugin, const CheckTarget &target, const CheckSettings &settings,
                  const std::vector<CheckResult> &results, Format format, std::ostream &out)
{
    // Counted ahead of the format branches because both the JSON and the text output need it.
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
        Json doc{{"plugin", plugin.path()}, {"evaluator", plugin.evaluator_name()},
                 {"n0", target.n0}, {"coef", target.coef}, {"box", settings.box},
                 {"points", settings.points}, {"seed", settings.seed}};
        // A reference to the array inside doc, so the pushes below fill the document itself.
        Json &checks = doc["checks"] = Json::array();
        for (const CheckResult &r : results) {
            Json check{{"check", r.name}, {"passed", r.passed}, {"detail", r.detail}};
            // These two keys appear only for a result that recorded a worst point, so a reader of
            // the JSON must treat them as optional.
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

    std::string coef;
    for (std::size_t i = 0; i < target.coef.size(); ++i)
        coef += (i ? "," : "") + format_double(target.coef[i]);
    // Pairs the bounds of one axis: range(1) prints box[1] and box[4], the limits of y.
    const auto range = [&](int i) {
        return "[" + format_double(settings.box[i]) + ", " + format_double(settings.box[i + 3]) + "]";
    };
    print_aligned({{"plug-in", plugin.path() + " (" + plugin.evaluator_name() + ")"},
                   {"profile", "n0 " + format_double(target.n0) + ", coef " + coef},
                   {"points", std::to_string(settings.points) + " in x " + range(0) + ", y " + range(1) +
                                  ", z " + range(2) + ", seed " + std::to_string(settings.seed)}},
                  out);
    out << '\n';
    std::vector<TableRow> rows{{"check", "result", "detail"}};
    for (const CheckResult &r : results)
        rows.push_back({r.name, r.passed ? "pass" : "FAIL", r.detail});
    print_aligned(rows, out);
    out << '\n';
    // An empty result list also lands here and prints "all 0 checks passed".
    if (failed == 0) {
        out << "all " << results.size() << " checks passed\n";
    } else {
        // If gradient and repeat fail out of six, the line reads "FAILED: 2 of 6 checks (gradient,
        // repeat)".
        std::string names;
        for (const CheckResult &r : results)
            if (!r.passed)
                names += (names.empty() ? "" : ", ") + r.name;
        out << "FAILED: " << failed << " of " << results.size() << " checks (" << names << ")\n";
    }
}

} // namespace grin
