// check.h -- the "check" command: what a plug-in author wants to know
// before trusting a plug-in in a real host.
//
// Every check works on the two entry points alone, so it holds for any
// plug-in of this kind, not only ours.  The points are drawn at random,
// from a seeded generator, uniformly in a box.
#ifndef GRINPROBE_CHECK_H
#define GRINPROBE_CHECK_H

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "format.h"
#include "plugin.h"

namespace grin {

struct CheckSettings {
    std::array<double, 6> box = {-1, -1, -1, 1, 1, 1}; // x0,y0,z0 (lower corner), x1,y1,z1 (upper)
    std::size_t points = 1000;                          // random points in the box
    std::uint64_t seed = 1;                             // of the point generator
};

struct CheckResult {
    std::string name;   // "gradient", "repeat", ...
    bool passed = false;
    std::string detail; // one line for people
    // The gradient check only: its worst point and relative error there.
    bool has_worst = false;
    std::array<double, 3> worst_point{};
    double worst_error = 0;
};

// The profile and the entry points under test.
struct CheckTarget {
    TypeQueryFn type_query;
    EvaluatorFn evaluator;
    double n0;
    std::array<double, 5> coef;
};

// The relative error the gradient check allows.
inline constexpr double gradient_tolerance = 1e-6;

// count points, uniform in the box, the same for the same seed on every
// platform (std::mt19937_64 and 53-bit fractions, no library distribution).
std::vector<std::array<double, 3>> random_points(const std::array<double, 6> &box,
                                                 std::size_t count, std::uint64_t seed);

// Runs every check; none stops the others.
std::vector<CheckResult> run_checks(const CheckTarget &target, const CheckSettings &settings);

// The table of results, with a heading naming the plug-in and the profile.
void print_checks(const Plugin &plugin, const CheckTarget &target, const CheckSettings &settings,
                  const std::vector<CheckResult> &results, Format format, std::ostream &out);

} // namespace grin

#endif
