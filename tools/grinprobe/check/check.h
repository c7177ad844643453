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
#include <memory>
#include <string>
#include <vector>

#include "evaluation.h"
#include "fp_control.h"
#include "plugin.h"
#include "profile.h"
#include "random_points.h"

namespace grin {

namespace check_detail {
// One evaluation's four reals: n and n grad n.
using Values = Evaluation;
} // namespace check_detail

struct CheckSettings {
    std::array<double, 6> box = {-1, -1, -1, 1, 1, 1}; // x0,y0,z0 (lower corner), x1,y1,z1 (upper)
    std::size_t points = 1000;                          // random points in the box
    std::uint64_t seed = 1;                             // of the point generator
    std::string against;                                // --against OTHER: a plug-in or a CSV file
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

// What the "against" check compares with: the evaluator of another
// plug-in at the check's own points, or the rows of a CSV file that
// `eval --format csv` wrote (x, y, z, n, n grad n), at their points.
struct Reference {
    std::string name;                      // as given, for messages
    EvaluatorFn evaluator = nullptr;       // another plug-in, or
    std::vector<std::array<double, 7>> rows; // the file's results
};

// The profile and the entry points under test.
struct CheckTarget {
    TypeQueryFn type_query;
    EvaluatorFn evaluator;
    Profile profile;
    const Reference *against = nullptr; // null: no "against" check
};

// The relative error the gradient check allows.
inline constexpr double gradient_tolerance = 1e-6;

// The checks in the order they run: gradient, index, repeat, reserved,
// type-query, outputs, threads, fp-env, on 32-bit Windows "calling", and
// "against" last when there is a reference.
std::vector<std::string> check_names(bool against);

// The checks of one target, run one at a time in any order: the points and
// their first values are made when a check first needs them.  The
// floating-point state is compared with `fp_reference` (as the process
// found it before the plug-in was loaded) after the load and after each
// check, and put back; fp-env names the first step that changed it.
class CheckRun {
public:
    CheckRun(const CheckTarget &target, const CheckSettings &settings);
    CheckRun(const CheckTarget &target, const CheckSettings &settings, const FpControl &fp_reference);
    std::size_t size() const { return names_.size(); }
    const std::string &name(std::size_t which) const { return names_[which]; }
    CheckResult run(std::size_t which);

private:
    CheckResult run_one(const std::string &name);
    const std::vector<std::array<double, 3>> &points();
    const std::vector<check_detail::Values> &values(); // at each point, in order
    void judge_fp_state(const std::string &step);

    CheckTarget target_;
    CheckSettings settings_;
    std::vector<std::string> names_;
    std::vector<std::array<double, 3>> points_;
    std::vector<check_detail::Values> values_;
    bool have_points_ = false, have_values_ = false;
    FpControl fp_reference_;               // as the process found it
    std::string fp_changed_;               // by the first step that changed it, and how
    std::unique_ptr<CheckResult> calling_; // the calling check, made before any other call
};

// Runs every check; none stops the others.
std::vector<CheckResult> run_checks(const CheckTarget &target, const CheckSettings &settings);

// What --against names: the rows of a CSV file, or another plug-in, loaded
// and kept in `other`.  Throws ParseError or PluginError.
Reference load_reference(const std::string &against, std::unique_ptr<Plugin> &other);

// Reads the rows of `eval --format csv` for --against; throws ParseError.
std::vector<std::array<double, 7>> read_reference_csv(const std::string &path);

// Whether --against names a CSV file (".csv", any case) rather than a plug-in.
bool is_csv_path(const std::string &path);

} // namespace grin

#endif
