// stack_probe.cpp -- a cdecl call made by hand, measuring the stack pointer.
#include "stack_probe.h"

#include "fp_keeper.h"

#include "call_board.h"

namespace grin {

std::string stack_change_problem(long type_query_change, long evaluator_change)
{
    std::string text;
    const auto one = [&](const char *name, long change, long stdcall_change) {
        if (change == 0)
            return;
        text += (text.empty() ? "" : "; ") + std::string(name) + " returns with the stack pointer " +
                std::to_string(change < 0 ? -change : change) + " bytes " + (change > 0 ? "above" : "below") +
                " where a cdecl caller expects it" +
                (change == stdcall_change ? ": it is __stdcall (it pops its own arguments)" : "");
    };
    one("the type query", type_query_change, 4);
    one("the evaluator", evaluator_change, 24);
    if (!text.empty())
        text += "; a host calls both as cdecl: declare them without __stdcall, WINAPI or CALLBACK";
    return text;
}

} // namespace grin

#if defined(__i386__)

// grin_call_measuring_stack(fn, args, count): pushes count pointer-sized
// arguments (last first, the stack 16-byte aligned at the call, as GCC
// expects), calls fn, and returns how far esp moved during the call.
// ebx, esi, edi and ebp are kept by both conventions, so the frame is
// rebuilt from ebp whatever the callee did to esp.
extern "C" long grin_call_measuring_stack(const void *fn, const void *const *args, int count) asm(
    "grin_call_measuring_stack");

asm(R"(
    .text
    .globl grin_call_measuring_stack
grin_call_measuring_stack:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 8(%ebp), %eax
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    movl %ecx, %edx
    shll $2, %edx
    movl %esp, %edi
    subl %edx, %edi
    andl $-16, %edi
    addl %edx, %edi
    movl %edi, %esp
1:
    testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:
    movl %esp, %ebx
    call *%eax
    movl %esp, %eax
    subl %ebx, %eax
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace grin {

long stack_change_of_type_query(TypeQueryFn query, char *type)
{
    const void *const args[1] = {type};
    return grin_call_measuring_stack(reinterpret_cast<const void *>(query), args, 1);
}

long stack_change_of_evaluator(EvaluatorFn evaluator, void *reserved, const double *n0, const double *coef,
                               const double *xyz, double *n, double *ngradn)
{
    const void *const args[6] = {reserved, n0, coef, xyz, n, ngradn};
    return grin_call_measuring_stack(reinterpret_cast<const void *>(evaluator), args, 6);
}

} // namespace grin

#endif

namespace grin {

std::string calling_convention_problem(TypeQueryFn query, EvaluatorFn evaluator, const Profile &profile)
{
#if defined(__i386__)
    const PluginCall call;
    char type[256] = {};
    const long query_change = stack_change_of_type_query(query, type + 96);
    const double n0 = profile.n0;
    const std::array<double, 5> coef = profile.coef;
    const double xyz[3] = {0, 0, 0};
    double room[24] = {};
    const long evaluator_change =
        stack_change_of_evaluator(evaluator, nullptr, &n0, coef.data(), xyz, &room[8], &room[14]);
    keep_fp_after_call("in the calling-convention probe");
    return stack_change_problem(query_change, evaluator_change);
#else
    (void)query;
    (void)evaluator;
    (void)profile;
    return "";
#endif
}

} // namespace grin
