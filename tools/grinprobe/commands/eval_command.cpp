// eval_command.cpp -- eval: what the plug-in gives at each point.
#include "eval_command.h"

#include <string>

#include "command_output.h"
#include "evaluation.h"
#include "json_output.h"
#include "progress.h"
#include "table.h"

namespace grin {

void print_evaluations(const Plugin &plugin, const Profile &profile,
                       const std::vector<std::array<double, 3>> &points, Format format,
                       std::ostream &out)
{
    struct Row {
        std::array<double, 3> p;
        double n;
        double g[3];
    };
    std::vector<Row> rows;
    rows.reserve(points.size());
    for (const std::array<double, 3> &p : points) {
        progress_point(p);
        const Evaluation e = evaluate(plugin.evaluator(), profile, p);
        rows.push_back({p, e.n, {e.ngradn[0], e.ngradn[1], e.ngradn[2]}});
    }

    if (format == Format::json) {
        Json doc{{"plugin", plugin.path()}, {"evaluator", plugin.evaluator_name()}};
        put_profile(doc, profile);
        Json &list = doc["points"] = Json::array();
        for (const Row &r : rows) {
            Json point;
            put_reals(point, "xyz", r.p.data(), 3);
            put_reals(point, "n", &r.n, 1);
            put_reals(point, "ngradn", r.g, 3);
            list.push_back(std::move(point));
        }
        write_json(out, doc);
        return;
    }

    std::vector<TableRow> table{{"x", "y", "z", "n", "ngradn_x", "ngradn_y", "ngradn_z"}};
    for (const Row &r : rows)
        table.push_back({format_double(r.p[0]), format_double(r.p[1]), format_double(r.p[2]),
                         format_double(r.n), format_double(r.g[0]), format_double(r.g[1]),
                         format_double(r.g[2])});
    if (format == Format::csv) {
        for (const TableRow &row : table)
            print_csv_row(row, out);
        return;
    }
    print_plugin_and_profile(plugin, profile, out);
    out << '\n';
    print_aligned(table, out);
}

} // namespace grin
