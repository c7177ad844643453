// trace_table.h -- the traced rays as a table for people, CSV or JSON.
#ifndef GRINPROBE_TRACE_TABLE_H
#define GRINPROBE_TRACE_TABLE_H

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "format.h"
#include "plugin.h"
#include "profile.h"
#include "trace.h"

namespace grin {

// What was traced, echoed in JSON so that a result file describes itself.
struct TraceRun {
    const Plugin &plugin;
    const Element &element;
    const Profile &profile;
    const TraceSetup &setup;
};

// The shortest and longest step the rays advanced by; largest 0 if none.
struct StepRange {
    double smallest = HUGE_VAL, largest = 0;
};

// The rays' table, made while they are traced: each ray's row (its text
// cells, its CSV row or its JSON object) is formatted on the thread that
// traced it (sink), and written by write in the rays' order: CSV rows and
// JSON objects each as soon as the rows before it are in (JSON's steps'
// range over the rays closes the document), text once every ray is in (it
// aligns its columns over them).  The same bytes whatever the threads.
// Text starts with a line on the steps taken; every form has one row (or
// JSON object) per ray, with the reason for every status but ok.
class RayTable {
public:
    RayTable(Format format, const TraceRun &run, std::size_t rays);

    // For trace_rays: each ray's result, from any thread.
    RayDone sink();

    // Writes the table, waiting for the rows still to come; on the one
    // thread that writes out, while the rays are traced on others.
    void write(std::ostream &out);

    // "2 of 11 rays could not be traced: 1 step limit, 1 invalid index (the
    // reason is given for each)", or empty when every ray has an answer.
    // Once the table is written.
    std::string failures() const;

private:
    // Rows of CSV or JSON on their way to the writer, in a ring of this
    // many slots: memory that does not grow with the rays.
    static constexpr std::size_t ring = 2048;

    struct RowFacts {
        RayStatus status;
        double step_min, step_max;
    };
    struct Slot {
        std::atomic<std::size_t> row{SIZE_MAX}; // the row it holds, complete
        RowFacts facts;
        std::size_t size = 0;
        char text[384];     // the row's bytes, when they fit
        std::string longer; // or here
    };
    void take(std::size_t i, const RayTrace &t);
    void tally(const RowFacts &f);
    void wait_for(const std::function<bool()> &in);
    void write_rows_in_order(std::ostream &out, const char *between);
    void write_text(std::ostream &out);

    Format format_;
    TraceRun run_;
    std::size_t rays_;
    std::vector<Slot> slots_;             // CSV and JSON
    std::vector<std::string> text_rows_;  // text: every row's cells
    std::vector<RowFacts> facts_;         // text: every row's facts
    std::atomic<std::size_t> taken_{0};   // text: rows in
    std::atomic<std::size_t> written_{0}; // CSV and JSON: rows written
    std::atomic<std::size_t> awaited_{SIZE_MAX}; // the row the writer waits for
    std::size_t counts_[6] = {};          // rays by status, as written
    StepRange steps_;                     // the steps' range over the rays, as written
    std::mutex mutex_;                    // for the writer's wait
    std::condition_variable arrived_;
};

} // namespace grin

#endif
