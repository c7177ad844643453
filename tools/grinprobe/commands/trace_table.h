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
#include "profile.h"
#include "trace.h"

namespace grin {

// What was traced, echoed in JSON so that a result file describes itself.
struct TraceRun {
    const Element &element;
    const Profile &profile;
    const TraceSetup &setup;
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
    // Once every ray is in.
    std::string failures() const;

private:
    struct Row {
        std::string text;
        std::atomic<bool> ready{false};
    };
    void take(std::size_t i, const RayTrace &t);
    void wait_for(const std::function<bool()> &in);
    void write_rows_in_order(std::ostream &out, const char *between);
    void write_text(std::ostream &out);

    Format format_;
    TraceRun run_;
    std::vector<Row> rows_;
    std::atomic<std::size_t> taken_{0};
    std::atomic<std::size_t> awaited_{SIZE_MAX}; // the row the writer waits for
    std::atomic<std::size_t> counts_[6] = {};    // rays by status
    std::atomic<double> step_min_{HUGE_VAL}, step_max_{0}; // the steps' range over the rays
    std::mutex mutex_;                           // for the writer's wait
    std::condition_variable arrived_;
};

} // namespace grin

#endif
