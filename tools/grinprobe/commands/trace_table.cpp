// trace_table.cpp -- one row per ray: status, entry, exit, direction,
// optical path, steps, drift and why it stopped; empty where the ray has
// no value.  JSON also echoes what was traced.
#include "trace_table.h"

#include <algorithm>
#include <chrono>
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

// The cells of a ray, one per column, each handed to `cell` as it is made;
// empty where the ray has no value.
template <class Cell>
void each_cell(std::size_t index, const RayTrace &t, Cell &&cell)
{
    std::string text = std::to_string(index + 1);
    cell(text);
    cell(to_string(t.status));
    auto vector = [&](bool has, const Vec3 &v) {
        for (const double c : {v.x, v.y, v.z}) {
            text.clear();
            if (has)
                append_double(text, c);
            cell(text);
        }
    };
    vector(t.has_entry, t.entry);
    vector(t.has_exit, t.exit);
    vector(t.has_direction, t.direction);
    text.clear();
    if (t.has_entry)
        append_double(text, t.optical_path);
    cell(text);
    cell(t.has_entry ? std::to_string(t.steps) : std::string());
    text.clear();
    if (t.has_entry)
        append_double(text, t.drift);
    cell(text);
    cell(t.reason);
}

// A ray's text cells, "-" where it has no value.
std::string text_cells(std::size_t index, const RayTrace &t)
{
    std::string cells;
    each_cell(index, t, [&](const std::string &c) {
        cells += c.empty() ? "-" : c;
        cells += '\0';
    });
    return cells;
}

// A ray's CSV row, its line break included.
std::string csv_row(std::size_t index, const RayTrace &t)
{
    std::string row;
    row.reserve(256);
    bool first = true;
    each_cell(index, t, [&](const std::string &c) {
        if (!first)
            row += ',';
        first = false;
        row += csv_field(c);
    });
    row += '\n';
    return row;
}

Json json_vector(bool has, const Vec3 &v)
{
    return has ? Json{v.x, v.y, v.z} : Json();
}

// A ray's JSON object, as the document holds it.
std::string json_ray(const RayTrace &t)
{
    const Json ray{{"status", to_string(t.status)},
                   {"reason", t.status == RayStatus::ok ? Json() : Json(t.reason)},
                   {"entry", json_vector(t.has_entry, t.entry)},
                   {"exit", json_vector(t.has_exit, t.exit)},
                   {"direction", json_vector(t.has_direction, t.direction)},
                   {"optical_path", t.has_entry ? Json(t.optical_path) : Json()},
                   {"steps", t.has_entry ? Json(t.steps) : Json()},
                   {"drift", t.has_entry ? Json(t.drift) : Json()}};
    return ray.dump(-1, ' ', false, Json::error_handler_t::replace);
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

// The shortest and longest step the rays advanced by; largest 0 if none.
struct StepRange {
    double smallest, largest;
};

Json step_json(const TraceRun &run, const StepRange &range)
{
    Json step = run.setup.step > 0 ? Json{{"mode", "fixed"}, {"step", run.setup.step}}
                                   : Json{{"mode", "adjusted"}, {"tolerance", run.setup.tolerance}};
    step["smallest"] = range.largest > 0 ? Json(range.smallest) : Json();
    step["largest"] = range.largest > 0 ? Json(range.largest) : Json();
    return step;
}

// "steps chosen for an exit direction within 1e-09 rad: 0.0123 to 0.246", or
// "fixed step 0.01, taken: 0.002 to 0.01" (the last step of a ray is shorter).
std::string step_words(const TraceRun &run, const StepRange &range)
{
    std::string words = run.setup.step > 0
                            ? "fixed step " + format_double(run.setup.step)
                            : "steps chosen for an exit direction within " + format_double(run.setup.tolerance) + " rad";
    if (range.largest > 0)
        words += (run.setup.step > 0 ? ", taken: " : ": ") + format_with("%.3g", range.smallest) +
                 (range.smallest < range.largest ? " to " + format_with("%.3g", range.largest) : std::string());
    return words;
}

constexpr RayStatus statuses[] = {RayStatus::ok, RayStatus::missed, RayStatus::vignetted,
                                  RayStatus::total_internal_reflection, RayStatus::step_limit,
                                  RayStatus::invalid_index};

// "11 rays: 9 ok, 2 missed".
std::string status_counts(std::size_t rays, const std::atomic<std::size_t> *counts)
{
    std::string words = std::to_string(rays) + (rays == 1 ? " ray:" : " rays:");
    const char *separator = " ";
    for (const RayStatus s : statuses)
        if (const std::size_t count = counts[static_cast<int>(s)]) {
            words += separator + std::to_string(count) + ' ' + to_string(s);
            separator = ", ";
        }
    return words;
}

// The lowest or highest of v and what a holds, kept in a.
void keep_least(std::atomic<double> &a, double v)
{
    double seen = a.load(std::memory_order_relaxed);
    while (v < seen && !a.compare_exchange_weak(seen, v, std::memory_order_relaxed)) {
    }
}
void keep_most(std::atomic<double> &a, double v)
{
    double seen = a.load(std::memory_order_relaxed);
    while (v > seen && !a.compare_exchange_weak(seen, v, std::memory_order_relaxed)) {
    }
}

} // namespace

RayTable::RayTable(Format format, const TraceRun &run, std::size_t rays) : format_(format), run_(run), rows_(rays) {}

RayDone RayTable::sink()
{
    return [this](std::size_t i, const RayTrace &t) { take(i, t); };
}

void RayTable::take(std::size_t i, const RayTrace &t)
{
    switch (format_) {
    case Format::text:
        rows_[i].text = text_cells(i, t);
        break;
    case Format::csv:
        rows_[i].text = csv_row(i, t);
        break;
    case Format::json:
        rows_[i].text = json_ray(t);
        break;
    }
    counts_[static_cast<int>(t.status)].fetch_add(1, std::memory_order_relaxed);
    if (t.step_max > 0) {
        keep_least(step_min_, t.step_min);
        keep_most(step_max_, t.step_max);
    }
    rows_[i].ready.store(true);
    // The writer is woken only for the row it waits for, or the last one:
    // a wake-up per row would have the threads queue at the lock.
    if (taken_.fetch_add(1) + 1 == rows_.size() || awaited_.load() == i) {
        const std::lock_guard<std::mutex> lock(mutex_);
        arrived_.notify_one();
    }
}

// Waits until `in` holds: woken as rows arrive, and at least every
// millisecond (a row that arrives between the test and the wait is seen
// then).
void RayTable::wait_for(const std::function<bool()> &in)
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!in())
        arrived_.wait_for(lock, std::chrono::milliseconds(1));
}

void RayTable::write(std::ostream &out)
{
    if (format_ == Format::text) {
        wait_for([this] { return taken_.load(std::memory_order_acquire) == rows_.size(); });
        return write_text(out);
    }
    if (format_ == Format::csv) {
        TableRow header;
        for (const Column &c : columns)
            header.push_back(c.key);
        print_csv_row(header, out);
        write_rows_in_order(out, "");
        return;
    }
    // JSON: what was traced, then the rays' objects as they come in, then
    // the steps' range over them.
    Json head{{"element", element_json(run_.element)}};
    Json profile;
    put_profile(profile, run_.profile);
    head["profile"] = profile;
    head["outside_index"] = run_.setup.outside_index;
    std::string text = head.dump(-1, ' ', false, Json::error_handler_t::replace);
    text.back() = ','; // {...} opened for "rays"
    text += "\"rays\":[";
    out << text;
    write_rows_in_order(out, ",");
    const Json step = step_json(run_, StepRange{step_min_.load(), step_max_.load()});
    out << "],\"step\":" << step.dump(-1, ' ', false, Json::error_handler_t::replace) << "}\n";
}

// Each row as soon as it and the rows before it are in, `between` between
// two rows, its text freed once written.
void RayTable::write_rows_in_order(std::ostream &out, const char *between)
{
    std::streambuf &buffer = *out.rdbuf();
    const std::string separator = between;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        Row &row = rows_[i];
        if (!row.ready.load()) {
            awaited_.store(i);
            wait_for([&row] { return row.ready.load(); });
        }
        if (i)
            buffer.sputn(separator.data(), static_cast<std::streamsize>(separator.size()));
        buffer.sputn(row.text.data(), static_cast<std::streamsize>(row.text.size()));
        std::string().swap(row.text);
    }
}

// Text, with every ray in: the line on the steps, the columns aligned over
// every row, a count per status.
void RayTable::write_text(std::ostream &out)
{
    out << step_words(run_, StepRange{step_min_.load(), step_max_.load()}) << '\n';
    std::vector<TableRow> table(1);
    std::vector<Align> align;
    for (const Column &c : columns) {
        table[0].push_back(c.name);
        align.push_back(c.align);
    }
    for (const Row &ray : rows_) {
        TableRow &cells = table.emplace_back();
        for (std::size_t start = 0, end; start < ray.text.size(); start = end + 1) {
            end = ray.text.find('\0', start);
            cells.push_back(ray.text.substr(start, end - start));
        }
    }
    print_aligned(table, out, align);
    out << status_counts(rows_.size(), counts_) << '\n';
}

std::string RayTable::failures() const
{
    std::string words;
    std::size_t failed = 0;
    for (const RayStatus s : {RayStatus::step_limit, RayStatus::invalid_index})
        if (const std::size_t count = counts_[static_cast<int>(s)]) {
            words += (words.empty() ? "" : ", ") + std::to_string(count) + " " + to_string(s);
            failed += count;
        }
    if (!failed)
        return {};
    return std::to_string(failed) + " of " + std::to_string(rows_.size()) + (rows_.size() == 1 ? " ray" : " rays") +
           " could not be traced: " + words + " (the reason is given for each)";
}

} // namespace grin
