// check_calls.cpp -- the same bits again: repeated calls, the reserved
// argument, many threads at once.
#include "check_internal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include "thread_start.h"
#include "trap_page.h"

namespace grin {
namespace check_detail {

// The same point gives the same bits again: in reverse order, with type
// queries in between, and twice in a row.
CheckResult check_repeat(const CheckTarget &t, const std::vector<Point> &points,
                         const std::vector<Values> &values)
{
    for (std::size_t k = points.size(); k-- > 0;) {
        if (k % 100 == 0) {
            // Room on both sides: the type-query check judges what it writes.
            char room[256];
            query_type(t.type_query, room + 96);
        }
        const Values again = evaluate(t, points[k]);
        const Values third = evaluate(t, points[k]);
        if (!same_bits(again, values[k]) || !same_bits(third, values[k])) {
            const Values &other = same_bits(again, values[k]) ? third : again;
            return {"repeat", false,
                    "results differ between identical calls (state or environment) at " + point_text(points[k]) +
                        ": first " + values_text(values[k]) + ", later " + values_text(other)};
        }
    }
    return {"repeat", true,
            std::to_string(points.size()) +
                " points again in reverse order, with type queries between: same bits"};
}

// The reserved argument is neither used nor touched: null, a pointer to
// junk and a page that faults on any access all give the same bits.
CheckResult check_reserved(const CheckTarget &t, const std::vector<Point> &points,
                           const std::vector<Values> &values)
{
    const std::size_t count = std::min<std::size_t>(points.size(), 64);
    alignas(16) unsigned char junk[256];
    std::memset(junk, 0xa5, sizeof junk);
    try {
        TrapPage trap;
        for (std::size_t k = 0; k < count; ++k) {
            // Only a plug-in that repeats itself with null can be judged;
            // two calls in a row show state that alternates.
            const Values with_null = evaluate(t, points[k]);
            const Values again = evaluate(t, points[k]);
            if (!same_bits(with_null, values[k]) || !same_bits(again, values[k]))
                return {"reserved", false,
                        "not judged: results differ between identical calls with a null reserved argument "
                        "(state or environment) at " +
                            point_text(points[k]) + "; see repeat"};
            const Values with_junk = evaluate(t, points[k], junk);
            const Values with_trap = evaluate(t, points[k], trap.address());
            if (trap.touched())
                return {"reserved", false,
                        "the evaluator read or wrote through its reserved argument (a no-access page) at " +
                            point_text(points[k])};
            if (!same_bits(with_junk, values[k]) || !same_bits(with_trap, values[k]))
                return {"reserved", false,
                        "the result depends on the reserved argument at " + point_text(points[k]) +
                            ": with null " + values_text(values[k]) + ", with junk " +
                            values_text(with_junk) + ", with a no-access page " + values_text(with_trap)};
        }
    } catch (const std::exception &e) {
        return {"reserved", false, std::string("could not run: ") + e.what()};
    }
    for (const unsigned char b : junk)
        if (b != 0xa5)
            return {"reserved", false, "the evaluator wrote through its reserved argument"};
    return {"reserved", true,
            "null, a pointer to junk and a no-access page give the same bits; none is touched"};
}

// Many threads at once, each with outputs of its own, give the bits of one.
// Bounded in time, not in calls: each thread goes round the points, from a
// start of its own, until a second has passed or it has made 20000 calls,
// so a slow plug-in is judged in a second too; the detail says how many
// calls were made and how many of the points they covered.
CheckResult check_threads(const CheckTarget &t, const std::vector<Point> &points,
                          const std::vector<Values> &values)
{
    using Clock = std::chrono::steady_clock;
    constexpr double budget_seconds = 1;
    constexpr std::size_t most_calls = 20000; // per thread
    const unsigned threads = std::min(64u, std::max(8u, std::thread::hardware_concurrency()));
    const std::size_t count = points.size();
    std::atomic<unsigned> ready{0};
    std::atomic<bool> go{false};
    Clock::time_point deadline{};
    std::vector<std::size_t> first_mismatch(threads, count), calls(threads, 0);
    std::vector<Values> mismatch(threads);
    const auto start_of = [&](unsigned th) { return count * th / threads; };
    ThreadGang gang(threads, [&](unsigned th) {
        ready.fetch_add(1);
        while (!go.load())
            std::this_thread::yield();
        std::size_t c = 0;
        unsigned until_handover = 1 + th % 5;
        while (c < most_calls && (c == 0 || Clock::now() < deadline)) {
            const std::size_t k = (start_of(th) + c) % count;
            const Values v = evaluate(t, points[k]);
            ++c;
            // Hand the core over now and then, after runs of uneven
            // length, so that the threads' calls interleave even
            // where they share one core: a plug-in whose calls share
            // state would otherwise see them in an order that hides it.
            if (--until_handover == 0) {
                std::this_thread::yield();
                until_handover = 1 + static_cast<unsigned>((th * 7 + c) % 13);
            }
            if (!same_bits(v, values[k]) && first_mismatch[th] == count) {
                first_mismatch[th] = k;
                mismatch[th] = v;
            }
        }
        calls[th] = c;
    });
    const unsigned started = gang.started();
    if (started < threads) {
        note_thread_shortfall(threads, started);
        if (started < 2) {
            go.store(true);
            gang.join();
            return {"threads", false, "not run: " + thread_shortfall() + " (no fault of the plug-in)"};
        }
    }
    while (ready.load() < started)
        std::this_thread::yield();
    const Clock::time_point began = Clock::now();
    deadline = began + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(budget_seconds));
    go.store(true); // a thread that sees go sees the deadline
    gang.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    for (unsigned th = 0; th < threads; ++th)
        if (first_mismatch[th] < count) {
            const std::size_t k = first_mismatch[th];
            return {"threads", false,
                    "thread " + std::to_string(th) + " of " + std::to_string(threads) + " got different bits at " +
                        point_text(points[k]) + ": " + values_text(mismatch[th]) + ", alone " + values_text(values[k])};
        }
    std::vector<char> covered(count, 0);
    std::size_t total = 0;
    for (unsigned th = 0; th < threads; ++th) {
        total += calls[th];
        for (std::size_t c = 0; c < std::min(calls[th], count); ++c)
            covered[(start_of(th) + c) % count] = 1;
    }
    const auto reached = static_cast<std::size_t>(std::count(covered.begin(), covered.end(), 1));
    return {"threads", true,
            std::to_string(started) + " threads at once for " + format_with("%.2g", seconds) + " s, " +
                std::to_string(total) + " calls in all on " +
                (reached == count ? "every one of the " + std::to_string(count) + " points"
                                  : std::to_string(reached) + " of the " + std::to_string(count) + " points") +
                ": the bits of one thread"};
}

} // namespace check_detail
} // namespace grin
