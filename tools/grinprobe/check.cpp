// check.cpp -- the plug-in checks: gradient, repeatability, the reserved
// argument, what each call writes, and calls from many threads.
#include "json_output.h"
#include "check.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <random>
#include <thread>

#include "escape.h"
#include "table.h"
#include "trap_page.h"

namespace grin {

namespace {

using Point = std::array<double, 3>;

// One evaluation's four reals.
struct Values {
    double n;
    double g[3];
};

bool same_bits(const Values &a, const Values &b)
{
    return std::memcmp(&a.n, &b.n, sizeof a.n) == 0 && std::memcmp(a.g, b.g, sizeof a.g) == 0;
}

// The outputs sit in room to spare, so that a plug-in which writes beyond
// them (the outputs check finds it) cannot overrun the caller's stack.
// The inputs are copies, so that one which writes to them cannot change
// the points and profile of later calls.
Values evaluate(const CheckTarget &t, const Point &p, void *reserved = nullptr)
{
    double room[24] = {};
    const double n0 = t.n0;
    const std::array<double, 5> coef = t.coef;
    const Point xyz = p;
    t.evaluator(reserved, &n0, coef.data(), xyz.data(), &room[8], &room[14]);
    return {room[8], {room[14], room[15], room[16]}};
}

// A point as it can be typed back: "(0.25, -1, 3)".
std::string point_text(const Point &p)
{
    return "(" + format_double(p[0]) + ", " + format_double(p[1]) + ", " + format_double(p[2]) + ")";
}

std::string values_text(const Values &v)
{
    return "n " + format_with("%a", v.n) + ", n grad n (" + format_with("%a", v.g[0]) + ", " + format_with("%a", v.g[1]) +
           ", " + format_with("%a", v.g[2]) + ")";
}

bool all_finite(const Values &v)
{
    return std::isfinite(v.n) && std::isfinite(v.g[0]) && std::isfinite(v.g[1]) && std::isfinite(v.g[2]);
}

// n grad n against 1/2 grad n^2 by central differences.
//
// The step suits the point's scale s, the larger of the box's longest side
// and the point's largest coordinate: h = 2^-17 s, rounded down to a power
// of two so that p +- h and the divisor 4h are exact.  The truncation error
// is then about (h/L)^2 for a profile that varies over a length L, and the
// rounding error about eps n^2 / h: far below the tolerance for any L that
// is not much shorter than the box.  The error is relative to the
// estimate, the reference here; where that is shorter than the rounding
// allowance over the tolerance, relative to that instead, so a constant
// profile passes and a wrong one still fails at the points where it matters.
CheckResult check_gradient(const CheckTarget &t, const CheckSettings &settings,
                           const std::vector<Point> &points, const std::vector<Values> &values)
{
    double side = 0;
    for (int i = 0; i < 3; ++i)
        side = std::max(side, settings.box[i + 3] - settings.box[i]);

    CheckResult result{"gradient", true, "", true, {}, 0};
    std::size_t worst = 0;
    Values worst_estimate{};
    for (std::size_t k = 0; k < points.size(); ++k) {
        const Point &p = points[k];
        const Values &v = values[k];
        const double s = std::max({side, std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2]), DBL_MIN});
        int e;
        std::frexp(s, &e);
        const double h = std::ldexp(1.0, e - 18);

        Values estimate{v.n, {0, 0, 0}};
        bool finite = all_finite(v);
        double n_max = std::fabs(v.n);
        for (int i = 0; i < 3 && finite; ++i) {
            Point q = p;
            q[i] = p[i] + h;
            const double n_plus = evaluate(t, q).n;
            q[i] = p[i] - h;
            const double n_minus = evaluate(t, q).n;
            // 1/2 (n+^2 - n-^2) / 2h, factored to keep the cancellation in one place.
            estimate.g[i] = (n_plus - n_minus) * (n_plus + n_minus) / (4 * h);
            n_max = std::max({n_max, std::fabs(n_plus), std::fabs(n_minus)});
            finite = std::isfinite(estimate.g[i]);
        }

        double error;
        if (!finite) {
            error = INFINITY;
        } else {
            const double d[3] = {estimate.g[0] - v.g[0], estimate.g[1] - v.g[1], estimate.g[2] - v.g[2]};
            const double miss = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const double length = std::sqrt(estimate.g[0] * estimate.g[0] + estimate.g[1] * estimate.g[1] +
                                            estimate.g[2] * estimate.g[2]);
            const double rounding = 64 * DBL_EPSILON * n_max * n_max / h;
            error = miss / std::max(length, rounding / gradient_tolerance);
        }
        if (k == 0 || error > result.worst_error) {
            result.worst_error = error;
            worst = k;
            worst_estimate = estimate;
        }
        if (!finite)
            break; // the first non-finite point is the one to show
    }
    if (points.empty()) {
        result.has_worst = false;
        result.detail = "no points";
        return result;
    }
    result.worst_point = points[worst];
    result.passed = result.worst_error <= gradient_tolerance;
    const std::string at = point_text(points[worst]);
    if (!std::isfinite(result.worst_error)) {
        result.detail = "non-finite result at or beside " + at + ": " + values_text(values[worst]);
    } else if (result.passed) {
        result.detail = "worst relative error " + format_with("%.2g", result.worst_error) + " at " + at +
                        " (limit " + format_with("%g", gradient_tolerance) + ")";
    } else {
        const Values &v = values[worst];
        result.detail = "relative error " + format_with("%.3g", result.worst_error) + " at " + at + " exceeds " +
                        format_with("%g", gradient_tolerance) + ": n grad n (" + format_with("%.9g", v.g[0]) + ", " +
                        format_with("%.9g", v.g[1]) + ", " + format_with("%.9g", v.g[2]) + "), 1/2 grad n^2 (" +
                        format_with("%.9g", worst_estimate.g[0]) + ", " + format_with("%.9g", worst_estimate.g[1]) +
                        ", " + format_with("%.9g", worst_estimate.g[2]) + ")";
    }
    return result;
}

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
        const Values again = evaluate(t, points[k]);
        const Values third = evaluate(t, points[k]);
        if (!same_bits(again, values[k]) || !same_bits(third, values[k])) {
            const Values &other = same_bits(again, values[k]) ? third : again;
            return {"repeat", false,
                    "different bits at " + point_text(points[k]) + ": first " + values_text(values[k]) +
                        ", later " + values_text(other)};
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

// Which of [first, last) differ from the fill, as "tag[-1], tag[4]".
template <typename Changed>
std::string offsets_text(const char *name, int first, int last, Changed changed)
{
    std::string text;
    for (int i = first; i < last; ++i)
        if (changed(i))
            text += (text.empty() ? "" : ", ") + std::string(name) + "[" + std::to_string(i) + "]";
    return text;
}

// The type query writes its four bytes and nothing else, whatever the
// buffer held before: three fills show every byte written, even one that
// writes the value already there.
CheckResult check_type_query(const CheckTarget &t)
{
    constexpr int guard = 256;
    const unsigned char fills[] = {0x00, 0xff, 0x5a};
    std::vector<unsigned char> buffer(guard + 4 + guard);
    bool written[guard + 4 + guard] = {};
    unsigned char tags[3][4];
    for (int f = 0; f < 3; ++f) {
        std::fill(buffer.begin(), buffer.end(), fills[f]);
        t.type_query(reinterpret_cast<char *>(buffer.data() + guard));
        for (std::size_t i = 0; i < buffer.size(); ++i)
            written[i] = written[i] || buffer[i] != fills[f];
        std::memcpy(tags[f], buffer.data() + guard, 4);
    }
    const auto outside = [&](int i) { return (i < 0 || i >= 4) && written[i + guard]; };
    const auto unwritten = [&](int i) { return !written[i + guard]; };
    const std::string beyond = offsets_text("type", -guard, 4 + guard, outside);
    const std::string missing = offsets_text("type", 0, 4, unwritten);
    const std::string tag = escape_bytes(reinterpret_cast<const char *>(tags[0]), 4);
    if (!beyond.empty())
        return {"type-query", false, "wrote outside its four bytes: " + beyond};
    if (!missing.empty())
        return {"type-query", false, "left " + missing + " unwritten"};
    if (std::memcmp(tags[0], tags[1], 4) != 0 || std::memcmp(tags[0], tags[2], 4) != 0)
        return {"type-query", false, "the tag it writes depends on what the buffer held"};
    if (std::memcmp(tags[0], grin_type_tag.data(), 4) != 0)
        return {"type-query", false, "wrote \"" + tag + "\", expected \"GRN\\x00\""};
    return {"type-query", true, "wrote \"" + tag + "\" to type[0..3] and nothing else"};
}

// The evaluator writes n and the three components of n grad n, nothing
// else, and leaves its inputs as they were: each output sits between
// guards, and two different fills show every slot written.
CheckResult check_outputs(const CheckTarget &t, const std::vector<Point> &points)
{
    constexpr int guard = 8;
    constexpr std::uint64_t fills[2] = {0x7ff4deadbeef5a5aULL, 0xfff1c0ffee0ddba1ULL};
    const std::size_t count = std::min<std::size_t>(points.size(), 16);
    for (std::size_t k = 0; k < count; ++k) {
        bool n_written[guard + 1 + guard] = {};
        bool g_written[guard + 3 + guard] = {};
        for (const std::uint64_t fill : fills) {
            double n_area[guard + 1 + guard], g_area[guard + 3 + guard];
            // Copied as bytes: a signalling NaN loaded into an x87 register would be quieted.
            for (double &slot : n_area)
                std::memcpy(&slot, &fill, sizeof fill);
            for (double &slot : g_area)
                std::memcpy(&slot, &fill, sizeof fill);
            double n0 = t.n0;
            std::array<double, 5> coef = t.coef;
            Point xyz = points[k];
            t.evaluator(nullptr, &n0, coef.data(), xyz.data(), &n_area[guard], &g_area[guard]);
            for (int i = 0; i < guard + 1 + guard; ++i)
                n_written[i] = n_written[i] || std::memcmp(&n_area[i], &fill, sizeof fill) != 0;
            for (int i = 0; i < guard + 3 + guard; ++i)
                g_written[i] = g_written[i] || std::memcmp(&g_area[i], &fill, sizeof fill) != 0;
            if (std::memcmp(&n0, &t.n0, sizeof n0) != 0 || std::memcmp(coef.data(), t.coef.data(), sizeof coef) != 0 ||
                std::memcmp(xyz.data(), points[k].data(), sizeof xyz) != 0)
                return {"outputs", false, "changed one of its inputs (n0, coef or xyz) at " + point_text(points[k])};
        }
        const std::string beyond =
            offsets_text("n", -guard, 1 + guard, [&](int i) { return i != 0 && n_written[i + guard]; }) +
            offsets_text("ngradn", -guard, 3 + guard,
                         [&](int i) { return (i < 0 || i >= 3) && g_written[i + guard]; });
        const std::string missing =
            offsets_text("n", 0, 1, [&](int i) { return !n_written[i + guard]; }) +
            offsets_text("ngradn", 0, 3, [&](int i) { return !g_written[i + guard]; });
        if (!beyond.empty())
            return {"outputs", false, "wrote beyond its outputs: " + beyond + " at " + point_text(points[k])};
        if (!missing.empty())
            return {"outputs", false, "left " + missing + " unwritten at " + point_text(points[k])};
    }
    return {"outputs", true, "wrote n and ngradn[0..2], nothing else; inputs unchanged"};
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
                for (std::size_t r = 0; r < rounds; ++r)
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

} // namespace

std::vector<Point> random_points(const std::array<double, 6> &box, std::size_t count, std::uint64_t seed)
{
    std::mt19937_64 generator(seed);
    std::vector<Point> points(count);
    for (Point &p : points)
        for (int i = 0; i < 3; ++i) {
            // A fraction of 53 random bits in [0, 1); the two products cannot
            // overflow however wide the box.
            const double u = static_cast<double>(generator() >> 11) * 0x1p-53;
            p[i] = box[i] * (1 - u) + box[i + 3] * u;
        }
    return points;
}

std::vector<CheckResult> run_checks(const CheckTarget &target, const CheckSettings &settings)
{
    const std::vector<Point> points = random_points(settings.box, settings.points, settings.seed);
    std::vector<Values> values(points.size());
    for (std::size_t k = 0; k < points.size(); ++k)
        values[k] = evaluate(target, points[k]);

    return {check_gradient(target, settings, points, values), check_repeat(target, points, values),
            check_reserved(target, points, values), check_type_query(target),
            check_outputs(target, points), check_threads(target, points, values)};
}

void print_checks(const Plugin &plugin, const CheckTarget &target, const CheckSettings &settings,
                  const std::vector<CheckResult> &results, Format format, std::ostream &out)
{
    std::size_t failed = 0;
    for (const CheckResult &r : results)
        failed += r.passed ? 0 : 1;

    if (format == Format::csv) {
        print_csv_row({"check", "result", "detail"}, out);
        for (const CheckResult &r : results)
            print_csv_row({r.name, r.passed ? "pass" : "FAIL", r.detail}, out);
        return;
    }
    if (format == Format::json) {
        Json doc{{"plugin", plugin.path()}, {"evaluator", plugin.evaluator_name()},
                 {"n0", target.n0}, {"coef", target.coef}, {"box", settings.box},
                 {"points", settings.points}, {"seed", settings.seed}};
        Json &checks = doc["checks"] = Json::array();
        for (const CheckResult &r : results) {
            Json check{{"check", r.name}, {"passed", r.passed}, {"detail", r.detail}};
            if (r.has_worst) {
                check["worst_point"] = r.worst_point;
                check["relative_error"] = r.worst_error;
            }
            checks.push_back(std::move(check));
        }
        doc["passed"] = failed == 0;
        write_json(out, doc);
        return;
    }

    std::string coef;
    for (std::size_t i = 0; i < target.coef.size(); ++i)
        coef += (i ? "," : "") + format_double(target.coef[i]);
    const auto range = [&](int i) {
        return "[" + format_double(settings.box[i]) + ", " + format_double(settings.box[i + 3]) + "]";
    };
    print_aligned({{"plug-in", plugin.path() + " (" + plugin.evaluator_name() + ")"},
                   {"profile", "n0 " + format_double(target.n0) + ", coef " + coef},
                   {"points", std::to_string(settings.points) + " in x " + range(0) + ", y " + range(1) +
                                  ", z " + range(2) + ", seed " + std::to_string(settings.seed)}},
                  out);
    out << '\n';
    std::vector<TableRow> rows{{"check", "result", "detail"}};
    for (const CheckResult &r : results)
        rows.push_back({r.name, r.passed ? "pass" : "FAIL", r.detail});
    print_aligned(rows, out);
    out << '\n';
    if (failed == 0) {
        out << "all " << results.size() << " checks passed\n";
    } else {
        std::string names;
        for (const CheckResult &r : results)
            if (!r.passed)
                names += (names.empty() ? "" : ", ") + r.name;
        out << "FAILED: " << failed << " of " << results.size() << " checks (" << names << ")\n";
    }
}

} // namespace grin
