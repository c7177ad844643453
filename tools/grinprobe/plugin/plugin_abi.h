// plugin_abi.h -- the two entry points of a GRIN plug-in as a host calls
// them: C functions by name, cdecl on 32-bit Windows.
#ifndef GRINPROBE_PLUGIN_ABI_H
#define GRINPROBE_PLUGIN_ABI_H

#include <array>

#if defined(_WIN32) && defined(__i386__)
#define GRIN_CDECL __cdecl
#else
#define GRIN_CDECL
#endif

namespace grin {

extern "C" {
typedef char *(GRIN_CDECL *TypeQueryFn)(char *type);
typedef void(GRIN_CDECL *EvaluatorFn)(void *reserved, const double *n0, const double *coef,
                                      const double *xyz, double *n, double *ngradn);
}

// The tag a GRIN plug-in writes: "GRN" and a zero byte.
inline constexpr std::array<char, 4> grin_type_tag = {'G', 'R', 'N', '\0'};

} // namespace grin

#endif
