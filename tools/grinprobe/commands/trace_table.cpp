// trace_table.cpp -- one row per ray: status, entry, exit, direction,
// optical path, steps, drift and why it stopped; empty where the ray has
// no value.  JSON also echoes what was traced.
#include "trace_table.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "command_output.h"
#include "json_output.h"
#include "table.h"

namespace grin {

namespace {

struct Column {
    const char *name; // for people
    const char *key;  // for programs: the CSV header
    Align align;
};

constexpr Align right = Align::right, left = Align::left;
const Column columns[] = {
    {"ray", "ray", right},
    {"status", "status", left},
    {"entry x", "entry_x", right},
    {"entry y", "entry_y", right},
    {"entry z", "entry_z", right},
    {"exit x", "exit_x", right},
    {"exit y", "exit_y", right},
    {"exit z", "exit_z", right},
    {"dir x", "direction_x", right},
    {"dir y", "direction_y", right},
    {"dir z", "direction_z", right},
    {"optical path", "optical_path", right},
    {"steps", "steps", right},
    {"drift", "drift", right},
    {"reason", "reason", left},
};

// One ray's fields as text, a cell per column; empty where the ray has no
// value.
TableRow row_cells(int index, const RayTrace &t)
{
    TableRow cells{std::to_string(index + 1), to_string(t.status)};
    auto add = [&](bool has, const Vec3 &v) {
        for (const double c : {v.x, v.y, v.z})
            cells.push_back(has ? format_double(c) : std::string());
    };
    add(t.has_entry, t.entry);
    add(t.has_exit, t.exit);
    add(t.has_direction, t.direction);
    cells.push_back(t.has_entry ? format_double(t.optical_path) : std::string());
    cells.push_back(t.has_entry ? std::to_string(t.steps) : std::string());
    cells.push_back(t.has_entry ? format_double(t.drift) : std::string());
    cells.push_back(t.reason);
    return cells;
}

// The shortest and longest step the rays advanced by; largest 0 if none.
struct StepRange {
    double smallest = HUGE_VAL, largest = 0;
};

StepRange step_range(const std::vector<RayTrace> &traces)
{
    StepRange r;
    for (const RayTrace &t : traces)
        if (t.step_max > 0) {
            r.smallest = std::min(r.smallest, t.step_min);
            r.largest = std::max(r.largest, t.step_max);
        }
    return r;
}

// "steps chosen for an exit direction within 1e-09 rad: 0.0123 to 0.246", or
// "fixed step 0.01, taken: 0.002 to 0.01" (the last step of a ray is shorter).
std::string step_words(const TraceRun &run, const std::vector<RayTrace> &traces)
{
    const auto [smallest, largest] = step_range(traces);
    std::string words = run.setup.step > 0
                            ? "fixed step " + format_double(run.setup.step)
                            : "steps chosen for an exit direction within " + format_double(run.setup.tolerance) + " rad";
    if (largest > 0)
        words += (run.setup.step > 0 ? ", taken: " : ": ") + format_with("%.3g", smallest) +
                 (smallest < largest ? " to " + format_with("%.3g", largest) : std::string());
    return words;
}

void print_text(std::ostream &out, const TraceRun &run, const std::vector<RayTrace> &traces)
{
    out << step_words(run, traces) << '\n';
    std::vector<TableRow> rows(1);
    std::vector<Align> align;
    for (const Column &c : columns) {
        rows[0].push_back(c.name);
        align.push_back(c.align);
    }
    for (std::size_t i = 0; i < traces.size(); ++i) {
        rows.push_back(row_cells(static_cast<int>(i), traces[i]));
        for (std::string &cell : rows.back())
            if (cell.empty())
                cell = "-";
    }
    print_aligned(rows, out, align);
    // A count per status.
    out << traces.size() << (traces.size() == 1 ? " ray:" : " rays:");
    const char *separator = " ";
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
    TableRow header;
    for (const Column &c : columns)
        header.push_back(c.key);
    print_csv_row(header, out);
    for (std::size_t i = 0; i < traces.size(); ++i)
        print_csv_row(row_cells(static_cast<int>(i), traces[i]), out);
}

Json json_vector(bool has, const Vec3 &v)
{
    return has ? Json{v.x, v.y, v.z} : Json();
}

Json element_json(const Element &e)
{
    if (e.kind == Element::Kind::ball)
        return {{"kind", "ball"},
                {"centre", json_vector(true, e.ball.centre)},
                {"radius", e.ball.radius}};
    return {{"kind", "lens"},
            {"thickness", e.lens.thickness},
            {"front_curvature", e.lens.c1},
            {"back_curvature", e.lens.c2},
            {"semi_diameter", e.lens.semi_diameter}};
}

Json step_json(const TraceRun &run, const std::vector<RayTrace> &traces)
{
    Json step = run.setup.step > 0 ? Json{{"mode", "fixed"}, {"step", run.setup.step}}
                                     : Json{{"mode", "adjusted"}, {"tolerance", run.setup.tolerance}};
    const auto [smallest, largest] = step_range(traces);
    step["smallest"] = largest > 0 ? Json(smallest) : Json();
    step["largest"] = largest > 0 ? Json(largest) : Json();
    return step;
}

void print_json(std::ostream &out, const TraceRun &run, const std::vector<RayTrace> &traces)
{
    Json rays = Json::array();
    for (const RayTrace &t : traces)
        rays.push_back({{"status", to_string(t.status)},
                        {"reason", t.status == RayStatus::ok ? Json() : Json(t.reason)},
                        {"entry", json_vector(t.has_entry, t.entry)},
                        {"exit", json_vector(t.has_exit, t.exit)},
                        {"direction", json_vector(t.has_direction, t.direction)},
                        {"optical_path", t.has_entry ? Json(t.optical_path) : Json()},
                        {"steps", t.has_entry ? Json(t.steps) : Json()},
                        {"drift", t.has_entry ? Json(t.drift) : Json()}});
    Json doc{{"element", element_json(run.element)}};
    Json profile;
    put_profile(profile, run.profile);
    doc["profile"] = profile;
    doc["outside_index"] = run.setup.outside_index;
    doc["step"] = step_json(run, traces);
    doc["rays"] = rays;
    write_json(out, doc);
}

} // namespace

void print_rays(std::ostream &out, const TraceRun &run, const std::vector<RayTrace> &traces,
                Format format)
{
    switch (format) {
    case Format::text:
        print_text(out, run, traces);
        break;
    case Format::csv:
        print_csv(out, traces);
        break;
    case Format::json:
        print_json(out, run, traces);
        break;
    }
}

} // namespace grin
