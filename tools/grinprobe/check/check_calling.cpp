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
    const std::string problem = calling_convention_problem(t.type_query, t.evaluator, t.profile);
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
