// stack_probe.h -- on 32-bit x86, whether a function returns with the stack
// pointer where a cdecl caller expects it.
//
// A cdecl function leaves its arguments for the caller to pop; a stdcall
// one (WINAPI, __stdcall) pops them itself, 4 bytes each.  Called as cdecl,
// the latter leaves the caller's stack pointer that much too high, which
// corrupts the caller's frame: a crash, or worse, wrong numbers.  The call
// here is made by a few lines of assembly that keep their own frame, so it
// is safe either way.
#ifndef GRINPROBE_STACK_PROBE_H
#define GRINPROBE_STACK_PROBE_H

#include <string>

#include "plugin_abi.h"
#include "profile.h"

namespace grin {

// What is wrong when the type query and the evaluator moved the stack
// pointer by these many bytes across a cdecl call; "" when neither did.
std::string stack_change_problem(long type_query_change, long evaluator_change);

// On 32-bit x86, what is wrong with how the two functions return ("... it
// is __stdcall"), or "" when both are cdecl, as a host calls them; calls
// each once, the evaluator at the origin for the profile, on copies and
// with room around its outputs.  Elsewhere there is one convention: "".
std::string calling_convention_problem(TypeQueryFn query, EvaluatorFn evaluator, const Profile &profile);

#if defined(__i386__)
// Bytes the stack pointer moved across the call: 0 for cdecl, 4 for a
// stdcall type query, 24 for a stdcall evaluator.
long stack_change_of_type_query(TypeQueryFn query, char *type);
long stack_change_of_evaluator(EvaluatorFn evaluator, void *reserved, const double *n0, const double *coef,
                               const double *xyz, double *n, double *ngradn);
#endif

} // namespace grin

#endif
