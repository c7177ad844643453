// check_fpenv.cpp -- the floating-point control state as the plug-in found it.
#include "check_internal.h"

#include <algorithm>

#include "fp_control.h"

namespace grin {
namespace check_detail {

namespace {

std::string covered()
{
#if defined(__i386__) || defined(__x86_64__)
    return "MXCSR rounding, FTZ, DAZ and exception masks, and the x87 control word";
#else
    return "the rounding mode";
#endif
}

// The first of this check's own calls that changes the state, or "".
std::string own_change(const CheckTarget &t, const std::vector<Point> &points, std::size_t count)
{
    const FpControl found = read_fp_control();
    char room[256] = {};
    query_type(t.type_query, room + 96);
    FpControl after = read_fp_control();
    if (after != found) {
        write_fp_control(found);
        return "the type query changed the floating-point state: " + fp_control_changes(found, after);
    }
    for (std::size_t k = 0; k < count; ++k) {
        evaluate(t, points[k]);
        after = read_fp_control();
        if (after != found) {
            write_fp_control(found);
            return "the evaluator changed the floating-point state at " + point_text(points[k]) + ": " +
                   fp_control_changes(found, after);
        }
    }
    return "";
}

} // namespace

// A host's arithmetic runs in the state a plug-in leaves: flush-to-zero
// changes its results, an unmasked exception kills it at its next NaN.
// `earlier` is how an earlier step (loading, another check's calls) changed
// it; then each call here is judged from the state found before it, which
// is put back after a change so that the rest of the run is not spoiled.
CheckResult check_fp_env(const CheckTarget &t, const std::vector<Point> &points, const std::string &earlier)
{
    const std::size_t count = std::min<std::size_t>(points.size(), 64);
    const std::string here = own_change(t, points, count);
    if (!earlier.empty())
        return {"fp-env", false, earlier + (here.empty() ? "" : "; then " + here)};
    if (!here.empty())
        return {"fp-env", false, here};
    return {"fp-env", true,
            covered() + " as found before loading, after loading, after each check, and after the type query and " +
                std::to_string(count) + " evaluations here"};
}

} // namespace check_detail
} // namespace grin
