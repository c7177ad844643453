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

#include "plugin.h"

namespace grin {

#if defined(__i386__)
// Bytes the stack pointer moved across the call: 0 for cdecl, 4 for a
// stdcall type query, 24 for a stdcall evaluator.
long stack_change_of_type_query(TypeQueryFn query, char *type);
long stack_change_of_evaluator(EvaluatorFn evaluator, void *reserved, const double *n0, const double *coef,
                               const double *xyz, double *n, double *ngradn);
#endif

} // namespace grin

#endif
