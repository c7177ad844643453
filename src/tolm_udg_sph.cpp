/*
 * tolm_udg_sph.cpp -- the two exported functions.
 *
 * Everything crosses by address.  The evaluator reads all nine inputs
 * before it writes anything, then writes n and the three components of
 * n grad n, in that order; it never touches its first argument.
 */
#include "tolm_udg_sph.h"

#include <cstring>

#include "sph_profile.h"

namespace {
const char type_tag[4] = {'G', 'R', 'N', '\0'};
}

extern "C" TOLM_UDG_SPH_API char *TOLM_UDG_SPH_CALL tolmumrtype(char *type)
{
    std::memcpy(type, type_tag, sizeof type_tag);
    return type;
}

extern "C" TOLM_UDG_SPH_API void TOLM_UDG_SPH_CALL tolm_udg_sph(void *reserved, const double *n0,
                                                                const double *coef,
                                                                const double *xyz, double *n,
                                                                double *ngradn)
{
    (void)reserved;
    const sph_profile_result p = sph_profile(*n0, coef[0], coef[1], coef[2], coef[3], coef[4],
                                             xyz[0], xyz[1], xyz[2]);
    *n = p.n;
    ngradn[0] = p.ngradn[0];
    ngradn[1] = p.ngradn[1];
    ngradn[2] = p.ngradn[2];
}
