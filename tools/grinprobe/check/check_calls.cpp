// check_calls.cpp -- the same bits again: repeated calls, the reserved
// argument, many threads at once.
#include "check_internal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <thread>

#include "progress.h"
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
            t.type_query(room + 96);
        }
        progress_point(points[k]);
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
            progress_point(points[k]);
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
CheckResult check_threads(const CheckTarget &t, const std::vector<Point> &points,
                          const std::vector<Values> &values)
{
    const unsigned threads = std::min(64u, std::max(8u, std::thread::hardware_concurrency()));
    const std::size_t rounds = std::max<std::size_t>(1, 20000 / std::max<std::size_t>(points.size(), 1));
    std::atomic<unsigned> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::size_t> first_mismatch(threads, points.size());
    std::vector<Values> mismatch(threads);
    std::vector<std::thread> pool;
    try {
        for (unsigned th = 0; th < threads; ++th)
            pool.emplace_back([&, th] {
                ready.fetch_add(1);
                while (!go.load())
                    std::this_thread::yield();
                for (std::size_t r = 0; r < rounds; ++r, progress_beat())
                    for (std::size_t k = 0; k < points.size(); ++k) {
                        const Values v = evaluate(t, points[k]);
                        if (!same_bits(v, values[k]) && first_mismatch[th] == points.size()) {
                            first_mismatch[th] = k;
                            mismatch[th] = v;
                        }
                    }
            });
    } catch (const std::exception &e) {
        go.store(true);
        for (std::thread &th : pool)
            th.join();
        return {"threads", false, std::string("could not start the threads: ") + e.what()};
    }
    while (ready.load() < threads)
        std::this_thread::yield();
    go.store(true);
    for (std::thread &th : pool)
        th.join();
    for (unsigned th = 0; th < threads; ++th)
        if (first_mismatch[th] < points.size()) {
            const std::size_t k = first_mismatch[th];
            return {"threads", false,
                    "thread " + std::to_string(th) + " of " + std::to_string(threads) + " got different bits at " +
                        point_text(points[k]) + ": " + values_text(mismatch[th]) + ", alone " + values_text(values[k])};
        }
    return {"threads", true,
            std::to_string(threads) + " threads at once, each " + std::to_string(rounds) + " x " +
                std::to_string(points.size()) + " points: the bits of one thread"};
}

} // namespace check_detail
} // namespace grin
