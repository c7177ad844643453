// eval_command.cpp -- eval: the points read, and what the plug-in gives at each.
#include "eval_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "command_output.h"
#include "escape.h"
#include "evaluation.h"
#include "json_output.h"
#include "parse.h"
#include "table.h"

namespace grin {

namespace {

// --point first, then --points FILE or standard input.
std::vector<std::array<double, 3>> read_points(const EvalSettings &settings, std::istream &in, bool in_is_terminal)
{
    std::vector<std::array<double, 3>> points = settings.points;
    const std::string &file = settings.points_file;
    // Without points, a terminal would wait for lines nobody knows to type.
    if (file.empty() && points.empty() && in_is_terminal)
        throw ParseError("no points: give --point x,y,z, --points FILE, or pipe CSV lines x,y,z "
                         "to standard input");
    if (file == "-" || (file.empty() && points.empty())) {
        const std::vector<std::array<double, 3>> more = parse_points_csv(in, "standard input");
        points.insert(points.end(), more.begin(), more.end());
    } else if (!file.empty()) {
        errno = 0;
        std::ifstream stream(file, std::ios::binary);
        if (!stream)
            throw ParseError("--points: cannot open " + quoted(file) + ": " +
                             (errno ? std::strerror(errno) : "cannot be read"));
        const std::vector<std::array<double, 3>> more = parse_points_csv(stream, file);
        points.insert(points.end(), more.begin(), more.end());
    }
    if (points.empty())
        throw ParseError("no points: give --point x,y,z, --points FILE, or CSV lines x,y,z on standard input");
    return points;
}

} // namespace

void print_evaluations(const Plugin &plugin, const Profile &profile,
                       const std::vector<std::array<double, 3>> &points, Format format,
                       std::ostream &out)
{
    struct Row {
        std::array<double, 3> p;
        double n;
        std::array<double, 3> ngradn;
    };
    std::vector<Row> rows;
    rows.reserve(points.size());
    for (const std::array<double, 3> &p : points) {
        const Evaluation e = evaluate(plugin.evaluator(), profile, p);
        rows.push_back({p, e.n, e.ngradn});
    }

    if (format == Format::json) {
        Json doc{{"plugin", plugin.path()}, {"evaluator", plugin.evaluator_name()}};
        put_profile(doc, profile);
        Json &list = doc["points"] = Json::array();
        for (const Row &r : rows) {
            Json point;
            put_reals(point, "xyz", r.p.data(), 3);
            put_reals(point, "n", &r.n, 1);
            put_reals(point, "ngradn", r.ngradn.data(), 3);
            list.push_back(std::move(point));
        }
        write_json(out, doc);
        return;
    }

    std::vector<TableRow> table{{"x", "y", "z", "n", "ngradn_x", "ngradn_y", "ngradn_z"}};
    for (const Row &r : rows)
        table.push_back({format_double(r.p[0]), format_double(r.p[1]), format_double(r.p[2]),
                         format_double(r.n), format_double(r.ngradn[0]), format_double(r.ngradn[1]),
                         format_double(r.ngradn[2])});
    if (format == Format::csv) {
        for (const TableRow &row : table)
            print_csv_row(row, out);
        return;
    }
    print_plugin_and_profile(plugin, profile, out);
    out << '\n';
    print_aligned(table, out);
}

ExitCode run_eval(const Plugin &plugin, const Profile &profile, const EvalSettings &settings, Format format,
                  std::istream &in, bool in_is_terminal, std::ostream &out, std::ostream &err)
{
    std::vector<std::array<double, 3>> points;
    try {
        points = read_points(settings, in, in_is_terminal);
    } catch (const ParseError &e) {
        err << "grinprobe: error: eval: " << e.what() << '\n';
        return ExitCode::usage;
    }
    print_evaluations(plugin, profile, points, format, out);
    return ExitCode::ok;
}

} // namespace grin
