// commands.cpp -- info and eval: what the plug-in is, what it gives.
#include "commands.h"

#include <cstdio>
#include <string>

#include "command_output.h"
#include "escape.h"
#include "evaluation.h"
#include "json_output.h"
#include "table.h"

namespace grin {

// Reads the type tag once and shows it by format: CSV gets the escaped text, JSON the bytes
// themselves, and text the escaped form with each byte in hex beside it.
void print_info(const Plugin &plugin, Format format, std::ostream &out)
{
    const std::array<char, 4> tag = plugin.type_tag();
    // The tag is four characters with no terminating zero, so its length must go along with the
    // pointer here and in the JSON string below.
    const std::string tag_text = escape_bytes(tag.data(), tag.size());
    switch (format) {
    case Format::csv:
        print_csv_row({"path", "evaluator", "type_tag"}, out);
        print_csv_row({plugin.path(), plugin.evaluator_name(), tag_text}, out);
        break;
    case Format::json:
        write_json(out, Json{{"path", plugin.path()},
                             {"evaluator", plugin.evaluator_name()},
                             {"type_tag", std::string(tag.data(), tag.size())}});
        break;
    case Format::text: {
        std::string bytes;
        for (const char c : tag) {
            char hex[4];
            // Without the cast a char that is signed and negative would widen to a negative int:
            // byte E9 would become FFFFFFE9 and be cut to "FFF" by the buffer. As an unsigned char
            // it gives two digits, which fit with their terminator.
            std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
            bytes += (bytes.empty() ? "" : " ") + std::string(hex);
        }
        print_aligned({{"plug-in", plugin.path()},
                       {"evaluator", plugin.evaluator_name()},
                       {"type query", "tolmumrtype"},
                       {"type tag", "\"" + tag_text + "\" (" + bytes + "): a GRIN material"}},
                      out);
        break;
    }
    }
}

// Evaluates at every point first and prints afterwards, so no output exists until the last call
// has returned, and memory grows with the number of points.
void print_evaluations(const Plugin &plugin, const Profile &profile,
                       const std::vector<std::array<double, 3>> &points, Format format,
                       std::ostream &out)
{
    // One point with its results, kept as numbers because JSON writes them as numbers while the
    // other two forms need text.
    struct Row {
        std::array<double, 3> p;
        double n;
        double g[3];
    };
    std::vector<Row> rows;
    rows.reserve(points.size());
    for (const std::array<double, 3> &p : points) {
        const Evaluation e = evaluate(plugin.evaluator(), profile, p);
        rows.push_back({p, e.n, {e.ngradn[0], e.ngradn[1], e.ngradn[2]}});
    }

    if (format == Format::json) {
        Json doc{{"plugin", plugin.path()}, {"evaluator", plugin.evaluator_name()}};
        // The profile goes in before the reference to "points" is taken, so doc gains no further
        // key while the loop fills that list.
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

    // CSV and text share this table. The column names are its first row, so they are printed even
    // when no points were given.
    std::vector<TableRow> table{{"x", "y", "z", "n", "ngradn_x", "ngradn_y", "ngradn_z"}};
    for (const Row &r : rows)
        table.push_back({format_double(r.p[0]), format_double(r.p[1]), format_double(r.p[2]),
                         format_double(r.n), format_double(r.g[0]), format_double(r.g[1]),
                         format_double(r.g[2])});
    // CSV leaves out the plug-in and the profile, so that its first line is the column names and
    // each line has the same seven fields.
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
