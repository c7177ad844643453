// check_calling.cpp -- on 32-bit Windows, the calling convention a host expects.
#include "check_internal.h"

#include "stack_probe.h"

namespace grin {
namespace check_detail {

// Both functions return with the stack pointer where a cdecl caller
// expects it.  Only 32-bit x86 has a second convention; the run lists this
// check there alone.
CheckResult check_calling(const CheckTarget &t)
{
#if defined(__i386__)
    char buffer[256] = {};
    const long query = stack_change_of_type_query(t.type_query, buffer + 96);
    const double n0 = t.n0;
    const std::array<double, 5> coef = t.coef;
    const Point xyz = {0, 0, 0};
    double room[24] = {};
    const long evaluator =
        stack_change_of_evaluator(t.evaluator, nullptr, &n0, coef.data(), xyz.data(), &room[8], &room[14]);
    const std::string problem = stack_change_problem(query, evaluator);
    if (!problem.empty())
        return {"calling", false, problem};
    return {"calling", true, "both functions return with the stack pointer where a cdecl caller expects it"};
#else
    (void)t;
    return {"calling", true, "one calling convention on this platform"};
#endif
}

} // namespace check_detail
} // namespace grin
