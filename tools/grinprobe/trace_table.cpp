// trace_table.cpp -- one row per ray: status, entry, exit, direction,
// optical path, steps and drift; empty where the ray has no value.
#include "trace_table.h"

#include <algorithm>
#include <string>

#include "json_output.h"

namespace grin {

namespace {

// Heading and alignment for one column of the text table; CSV takes its names from csv_names, and
// JSON uses neither list.
struct Column {
    const char *name;
    bool right; // right-aligned (numbers)
};

// Position ties this list to csv_names and to the order in which row_cells pushes its cells: two
// leading cells, three vectors of three, then three numbers, 14 in all. A new column has to go in
// at the same place in all three.
constexpr Column columns[] = {
    {"ray", true},    {"status", false}, {"entry x", true}, {"entry y", true},
    {"entry z", true}, {"exit x", true},  {"exit y", true},  {"exit z", true},
    {"dir x", true},   {"dir y", true},   {"dir z", true},   {"optical path", true},
    {"steps", true},   {"drift", true}};
constexpr const char *csv_names[] = {
    "ray",    "status",      "entry_x",     "entry_y",     "entry_z",      "exit_x", "exit_y",
    "exit_z", "direction_x", "direction_y", "direction_z", "optical_path", "steps",  "drift"};
// The print loops use this count to index csv_names and each row too, so a shorter list or row
// would be read past its end.
constexpr int column_count = sizeof columns / sizeof columns[0];

// One ray's fields as text; empty where the ray has no value.
std::vector<std::string> row_cells(int index, const RayTrace &t)
{
    // The index counts from zero, so the first ray is shown as 1.
    std::vector<std::string> cells{std::to_string(index + 1), to_string(t.status)};
    // Pushes three cells even when the vector is absent, which keeps the later cells under their
    // own headings.
    auto add = [&](bool has, const Vec3 &v) {
        for (const double c : {v.x, v.y, v.z})
            cells.push_back(has ? format_double(c) : std::string());
    };
    add(t.has_entry, t.entry);
    add(t.has_exit, t.exit);
    add(t.has_direction, t.direction);
    // These three depend on the entry, not the exit, so a ray that entered but has no exit still
    // shows them.
    cells.push_back(t.has_entry ? format_double(t.optical_path) : std::string());
    cells.push_back(t.has_entry ? std::to_string(t.steps) : std::string());
    cells.push_back(t.has_entry ? format_double(t.drift) : std::string());
    return cells;
}

void print_text(std::ostream &out, const std::vector<RayTrace> &traces)
{
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < traces.size(); ++i) {
        rows.push_back(row_cells(static_cast<int>(i), traces[i]));
        // The dash goes in before widths are measured and only in this copy of the row, so CSV
        // keeps its empty cells.
        for (std::string &cell : rows.back())
            if (cell.empty())
                cell = "-";
    }
    std::size_t width[column_count];
    for (int c = 0; c < column_count; ++c) {
        // Starting from the heading and growing to the longest cell keeps the unsigned subtraction
        // in emit from wrapping around.
        width[c] = std::string(columns[c].name).size();
        for (const auto &row : rows)
            width[c] = std::max(width[c], row[c].size());
    }
    auto emit = [&](int c, const std::string &cell) {
        const std::string pad(width[c] - cell.size(), ' ');
        // With width 5, a right-aligned "12" gets three spaces in front. A left-aligned cell is
        // padded behind, unless it is in the last column, where that would leave trailing blanks.
        out << (c ? "  " : "") << (columns[c].right ? pad + cell : c + 1 < column_count ? cell + pad : cell);
    };
    for (int c = 0; c < column_count; ++c)
        emit(c, columns[c].name);
    out << '\n';
    for (const auto &row : rows) {
        for (int c = 0; c < column_count; ++c)
            emit(c, row[c]);
        out << '\n';
    }
    // A count per status.
    out << traces.size() << (traces.size() == 1 ? " ray:" : " rays:");
    // A space precedes the first status printed and a comma each later one, whichever statuses
    // turn up.
    const char *separator = " ";
    // The list sets the order of the summary, and statuses with no rays are left out. A status
    // missing from it would still count in the total.
    for (const RayStatus s : {RayStatus::ok, RayStatus::missed, RayStatus::vignetted,
                              RayStatus::total_internal_reflection, RayStatus::step_limit,
                              RayStatus::invalid_index}) {
        const auto count = std::count_if(traces.begin(), traces.end(),
                                         [s](const RayTrace &t) { return t.status == s; });
        if (count) {
            out << separator << count << ' ' << to_string(s);
            separator = ", ";
        }
    }
    out << '\n';
}

void print_csv(std::ostream &out, const std::vector<RayTrace> &traces)
{
    for (int c = 0; c < column_count; ++c)
        out << (c ? "," : "") << csv_names[c];
    out << '\n';
    // Cells are written without quoting, so their text must not contain commas, quotes or line
    // breaks.
    for (std::size_t i = 0; i < traces.size(); ++i) {
        const std::vector<std::string> cells = row_cells(static_cast<int>(i), traces[i]);
        for (int c = 0; c < column_count; ++c)
            out << (c ? "," : "") << cells[c];
        out << '\n';
    }
}

// An absent vector gives a default-constructed Json, so the key stays in the object instead of
// disappearing.
Json json_vector(bool has, const Vec3 &v)
{
    return has ? Json{v.x, v.y, v.z} : Json();
}

void print_json(std::ostream &out, const std::vector<RayTrace> &traces)
{
    // Starting as an array keeps "rays" a list even when there are no traces. The objects carry no
    // ray number; their order gives it.
    Json rays = Json::array();
    for (const RayTrace &t : traces)
        rays.push_back({{"status", to_string(t.status)},
                        {"entry", json_vector(t.has_entry, t.entry)},
                        {"exit", json_vector(t.has_exit, t.exit)},
                        {"direction", json_vector(t.has_direction, t.direction)},
                        {"optical_path", t.has_entry ? Json(t.optical_path) : Json()},
                        {"steps", t.has_entry ? Json(t.steps) : Json()},
                        {"drift", t.has_entry ? Json(t.drift) : Json()}});
    write_json(out, Json{{"rays", rays}});
}

} // namespace

void print_rays(std::ostream &out, const std::vector<RayTrace> &traces, Format format)
{
    switch (format) {
    case Format::text:
        print_text(out, traces);
        break;
    case Format::csv:
        print_csv(out, traces);
        break;
    case Format::json:
        print_json(out, traces);
        break;
    }
}

} // namespace grin
