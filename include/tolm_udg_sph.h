/*
 * tolm_udg_sph.h -- spherical gradient-index material plug-in.
 *
 * The index depends only on the distance r of a point from a centre on the
 * z axis at (0, 0, 1/k):
 *
 *     n(r) = n0 + a1 r + a2 r^2 + a3 r^3 + a4 r^4
 *
 * The host loads the module at run time (tolm_udg_sph.dll on Windows,
 * tolm_udg_sph.so elsewhere), looks up the two functions below by their
 * plain names and calls them with the addresses of storage it owns.  Both
 * are exported undecorated with the C calling convention (cdecl on 32-bit
 * Windows).  The library keeps no state and allocates nothing, so either
 * function may be called from any number of threads at once, provided
 * each call has outputs of its own.
 */
#ifndef TOLM_UDG_SPH_H
#define TOLM_UDG_SPH_H

#if defined(_WIN32)
#  if defined(TOLM_UDG_SPH_BUILDING)
#    define TOLM_UDG_SPH_API __declspec(dllexport)
#  else
#    define TOLM_UDG_SPH_API __declspec(dllimport)
#  endif
#  define TOLM_UDG_SPH_CALL __cdecl
#else
#  if defined(TOLM_UDG_SPH_BUILDING)
#    define TOLM_UDG_SPH_API __attribute__((visibility("default")))
#  else
#    define TOLM_UDG_SPH_API
#  endif
#  define TOLM_UDG_SPH_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Type query.  Writes the four bytes 'G' 'R' 'N' '\0' to type[0..3] and
 * touches nothing beyond them; nothing is read from the buffer.  Returns
 * type.  The buffer must hold at least four bytes.
 */
TOLM_UDG_SPH_API char *TOLM_UDG_SPH_CALL tolmumrtype(char *type);

/*
 * Evaluator: the index and n grad n (= grad(n^2)/2) at one point.
 *
 *   reserved  never read or written; NULL is fine
 *   n0        in:  the constant term of the profile
 *   coef      in:  five reals a1, a2, a3, a4, k; the centre is (0, 0, 1/k)
 *   xyz       in:  the point (x, y, z), in the host's length unit
 *   n         out: n(r), r = |xyz - centre|
 *   ngradn    out: n n'(r) (x, y, z - 1/k) / r, x component first
 *
 * Exactly these four reals are written; outputs must not overlap inputs.
 * Every operation is one IEEE 754 double operation in a fixed order, so
 * the same inputs give the same bits on every platform.  Nothing is
 * checked: a point at the centre gives n = n0 and a NaN vector (0/0),
 * and k = +-0 gives a NaN vector with n infinite or NaN.
 */
TOLM_UDG_SPH_API void TOLM_UDG_SPH_CALL tolm_udg_sph(void *reserved, const double *n0,
                                                     const double *coef, const double *xyz,
                                                     double *n, double *ngradn);

#ifdef __cplusplus
}
#endif

#endif /* TOLM_UDG_SPH_H */
