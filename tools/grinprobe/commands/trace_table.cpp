// trace_table.cpp -- one row per ray: status, entry, exit, direction,
// optical path, steps, drift and why it stopped; empty where the ray has
// no value.  JSON also echoes what was traced.
#include "trace_table.h"

#include <algorithm>
#include <chrono>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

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
    char number[32];
    auto integer = [&](std::size_t v) {
        cell(std::string_view(number, static_cast<std::size_t>(std::to_chars(number, number + sizeof number, v).ptr - number)));
    };
    auto real = [&](bool has, double v) {
        if (!has)
            return cell(std::string_view());
        if (!std::isfinite(v)) // rare: as format_double spells it
            return cell(std::string_view(format_double(v)));
        cell(std::string_view(number, static_cast<std::size_t>(std::to_chars(number, number + sizeof number, v).ptr - number)));
    };
    integer(index + 1);
    cell(std::string_view(to_string(t.status)));
    for (const auto &[has, v] : {std::pair{t.has_entry, t.entry}, {t.has_exit, t.exit}, {t.has_direction, t.direction}})
        for (const double c : {v.x, v.y, v.z})
            real(has, c);
    real(t.has_entry, t.optical_path);
    if (t.has_entry)
        integer(static_cast<std::size_t>(t.steps));
    else
        cell(std::string_view());
    real(t.has_entry, t.drift);
    cell(std::string_view(t.reason));
}

// A ray's text cells, "-" where it has no value, each ended by a 0.
void append_text_cells(std::string &out, std::size_t index, const RayTrace &t)
{
    each_cell(index, t, [&](std::string_view c) {
        out += c.empty() ? "-" : c;
        out += '\0';
    });
}

// A ray's CSV row, its line break included.
void append_csv_row(std::string &out, std::size_t index, const RayTrace &t)
{
    bool first = true;
    each_cell(index, t, [&](std::string_view c) {
        if (!first)
            out += ',';
        first = false;
        append_csv_field(out, c);
    });
    out += '\n';
}

Json json_vector(bool has, const Vec3 &v)
{
    return has ? Json{v.x, v.y, v.z} : Json();
}

// A ray's JSON object, as the document holds it, appended to out.
void json_ray(std::string &out, const RayTrace &t)
{
    const Json ray{{"status", to_string(t.status)},
                   {"reason", t.status == RayStatus::ok ? Json() : Json(t.reason)},
                   {"entry", json_vector(t.has_entry, t.entry)},
                   {"exit", json_vector(t.has_exit, t.exit)},
                   {"direction", json_vector(t.has_direction, t.direction)},
                   {"optical_path", t.has_entry ? Json(t.optical_path) : Json()},
                   {"steps", t.has_entry ? Json(t.steps) : Json()},
                   {"drift", t.has_entry ? Json(t.drift) : Json()}};
    out += ray.dump(-1, ' ', false, Json::error_handler_t::replace);
}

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
std::string status_counts(std::size_t rays, const std::size_t *counts)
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

} // namespace

RayTable::RayTable(Format format, const TraceRun &run, std::size_t rays)
    : format_(format), run_(run), rays_(rays),
      slots_(format == Format::text ? 0 : std::min(rays, ring)), text_rows_(format == Format::text ? rays : 0),
      facts_(format == Format::text ? rays : 0)
{
}

RayDone RayTable::sink()
{
    return [this](std::size_t i, const RayTrace &t) { take(i, t); };
}

// The tallies of one ray, for the counts and the steps' range.
void RayTable::tally(const RowFacts &f)
{
    ++counts_[static_cast<int>(f.status)];
    if (f.step_max > 0) {
        steps_.smallest = std::min(steps_.smallest, f.step_min);
        steps_.largest = std::max(steps_.largest, f.step_max);
    }
}

void RayTable::take(std::size_t i, const RayTrace &t)
{
    const RowFacts facts{t.status, t.step_min, t.step_max};
    if (format_ == Format::text) {
        append_text_cells(text_rows_[i], i, t);
        facts_[i] = facts;
        if (taken_.fetch_add(1) + 1 == rays_) {
            const std::lock_guard<std::mutex> lock(mutex_);
            arrived_.notify_one();
        }
        return;
    }
    // Row i goes into slot i % ring once the writer is done with row
    // i - ring there: a thread this far ahead of the writer waits.
    Slot &slot = slots_[i % slots_.size()];
    while (i >= slots_.size() && written_.load() + slots_.size() <= i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    // Made and freed on this thread (cheap; a string freed by the writer
    // would take this thread's heap lock every row).
    std::string row;
    row.reserve(sizeof slot.text);
    if (format_ == Format::csv)
        append_csv_row(row, i, t);
    else
        json_ray(row, t);
    slot.size = row.size();
    if (row.size() <= sizeof slot.text)
        std::memcpy(slot.text, row.data(), row.size());
    else
        slot.longer = row;
    slot.facts = facts;
    slot.row.store(i);
    // The writer is woken only for the row it waits for: a wake-up per row
    // would cost a system call a row.
    if (awaited_.load() == i) {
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
        wait_for([this] { return taken_.load() == rays_; });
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
    Json head = document_head(run_.plugin);
    put_run(head, run_.element, run_.profile, run_.setup.outside_index);
    out << json_array_opening(head, "rays");
    write_rows_in_order(out, ",");
    out << "],\"step\":" << step_json(run_, steps_).dump(-1, ' ', false, Json::error_handler_t::replace) << "}\n";
}

// Each row as soon as it and the rows before it are in, `between` between
// two rows; its slot then free for the row `ring` on.
void RayTable::write_rows_in_order(std::ostream &out, const char *between)
{
    constexpr std::size_t batch = 256;
    std::streambuf &buffer = *out.rdbuf();
    const std::string separator = between;
    const std::size_t ring_size = slots_.size();
    auto in = [this, ring_size](std::size_t row) { return slots_[row % ring_size].row.load() == row; };
    for (std::size_t i = 0; i < rays_; ++i) {
        while (!in(i)) {
            // Woken once a batch of rows is in, rather than for each: when
            // the row `batch` on is in, or this one if that came first; at
            // the latest a millisecond on.
            const std::size_t ahead = std::min({i + batch, i + ring_size - 1, rays_ - 1});
            const std::size_t wanted = in(ahead) ? i : ahead;
            awaited_.store(wanted);
            wait_for([&in, wanted] { return in(wanted); });
        }
        Slot &slot = slots_[i % ring_size];
        if (i)
            buffer.sputn(separator.data(), static_cast<std::streamsize>(separator.size()));
        const char *text = slot.size <= sizeof slot.text ? slot.text : slot.longer.data();
        buffer.sputn(text, static_cast<std::streamsize>(slot.size));
        tally(slot.facts);
        written_.store(i + 1);
    }
}

// Text, with every ray in: the line on the steps, the columns aligned over
// every row, a count per status.
void RayTable::write_text(std::ostream &out)
{
    for (const RowFacts &f : facts_)
        tally(f);
    out << step_words(run_, steps_) << '\n';
    std::vector<TableRow> table(1);
    std::vector<Align> align;
    for (const Column &c : columns) {
        table[0].push_back(c.name);
        align.push_back(c.align);
    }
    for (const std::string &ray : text_rows_) {
        TableRow &cells = table.emplace_back();
        for (std::size_t start = 0, end; start < ray.size(); start = end + 1) {
            end = ray.find('\0', start);
            cells.push_back(ray.substr(start, end - start));
        }
    }
    print_aligned(table, out, align);
    out << status_counts(rays_, counts_) << '\n';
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
    return std::to_string(failed) + " of " + std::to_string(rays_) + (rays_ == 1 ? " ray" : " rays") +
           " could not be traced: " + words + " (the reason is given for each)";
}

} // namespace grin
