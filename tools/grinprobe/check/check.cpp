// check.cpp -- the checks in their order, and the points they share.
#include "check.h"

#include "check_internal.h"
#include "fp_control.h"
#include "progress.h"

namespace grin {

using check_detail::Point;
using check_detail::Values;
using check_detail::evaluate;

std::vector<std::string> check_names(bool against)
{
    std::vector<std::string> names;
    for (const char *name : {"gradient", "index", "repeat", "reserved", "type-query", "outputs", "threads", "fp-env"})
        names.push_back(name);
#if defined(_WIN32) && defined(__i386__)
    names.push_back("calling"); // the only platform with a second convention
#endif
    if (against)
        names.push_back("against");
    return names;
}

CheckRun::CheckRun(const CheckTarget &target, const CheckSettings &settings)
    : CheckRun(target, settings, read_fp_control())
{
}

CheckRun::CheckRun(const CheckTarget &target, const CheckSettings &settings, const FpControl &fp_reference)
    : target_(target), settings_(settings), names_(check_names(target.against != nullptr)),
      fp_reference_(fp_reference)
{
    judge_fp_state("loading the plug-in (and its type query)");
}

// A step that left the state other than the reference is noted (the first
// one), and the state put back: the next step starts as a host would.
void CheckRun::judge_fp_state(const std::string &step)
{
    const FpControl now = read_fp_control();
    if (now == fp_reference_)
        return;
    if (fp_changed_.empty())
        fp_changed_ = step + " changed the floating-point state: " + fp_control_changes(fp_reference_, now);
    write_fp_control(fp_reference_);
}

const std::vector<Point> &CheckRun::points()
{
    if (!have_points_) {
        points_ = random_points(settings_.box, settings_.points, settings_.seed);
        have_points_ = true;
    }
    return points_;
}

const std::vector<Values> &CheckRun::values()
{
    if (!have_values_) {
        const std::vector<Point> &p = points();
        values_.resize(p.size());
        for (std::size_t k = 0; k < p.size(); ++k) {
            values_[k] = evaluate(target_, p[k]);
        }
        have_values_ = true;
    }
    return values_;
}

// Each check starts from the floating-point state the process found, and
// leaves it so: a plug-in that spoils it fails fp-env alone, and the
// caller's arithmetic is not changed.
CheckResult CheckRun::run(std::size_t which)
{
    const std::string &name = names_.at(which);
    CheckResult result = run_one(name);
    judge_fp_state("the calls of the " + name + " check");
    return result;
}

CheckResult CheckRun::run_one(const std::string &name)
{
    using namespace check_detail;
    progress_phase("during the " + name + " check");
    const CheckTarget &t = target_;
    // Called the way a host calls it, a plug-in of the wrong convention
    // corrupts the caller's stack: the other checks would only crash.
    if (!calling_) {
        progress_phase("in the calling-convention probe");
        calling_ = std::make_unique<CheckResult>(check_calling(t));
        progress_phase("during the " + name + " check");
    }
    if (name == "calling")
        return *calling_;
    if (!calling_->passed)
        return {name, false, "not run: a call as cdecl would corrupt the stack (see calling)"};
    if (name == "gradient")
        return check_gradient(t, settings_, points(), values());
    if (name == "index")
        return check_index(points(), values());
    if (name == "repeat")
        return check_repeat(t, points(), values());
    if (name == "reserved")
        return check_reserved(t, points(), values());
    if (name == "type-query")
        return check_type_query(t);
    if (name == "outputs")
        return check_outputs(t, points());
    if (name == "threads")
        return check_threads(t, points(), values());
    if (name == "fp-env")
        return check_fp_env(t, points(), fp_changed_);
    return check_against(t, points(), values());
}

std::vector<CheckResult> run_checks(const CheckTarget &target, const CheckSettings &settings)
{
    CheckRun run(target, settings);
    std::vector<CheckResult> results;
    for (std::size_t i = 0; i < run.size(); ++i)
        results.push_back(run.run(i));
    return results;
}

} // namespace grin
