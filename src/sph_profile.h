/*
 * sph_profile.h -- the spherical profile, as straight-line double arithmetic.
 *
 * With the centre c = (0, 0, 1/k) and r = |p - c|,
 *
 *     n(r)   = n0 + a1 r + a2 r^2 + a3 r^3 + a4 r^4
 *     n'(r)  = a1 + 2 a2 r + 3 a3 r^2 + 4 a4 r^3
 *     n grad n = n n'(r) (p - c) / r
 *
 * The order and grouping below are the contract: each line is a sequence
 * of correctly rounded IEEE 754 double operations, left to right, so the
 * results are the same bits wherever this is compiled with contraction off
 * and double evaluation (FLT_EVAL_METHOD 0).  Powers are repeated products,
 * never pow(); nothing is guarded, so r = 0 and k = 0 give what the
 * arithmetic gives (NaN from 0/0, inf/inf or 0 * inf).
 */
#ifndef TOLM_UDG_SPH_PROFILE_H
#define TOLM_UDG_SPH_PROFILE_H

#include <cfloat>
#include <cmath>

#if defined(__FAST_MATH__)
#error "the profile must not be compiled with -ffast-math: it reorders and drops operations"
#endif
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0
#error "the profile needs double evaluation (SSE2 on 32-bit x86), not x87 extended precision"
#endif

/* Inlined and with the sqrt instruction even in an unoptimised build, so
   the evaluator is one straight path whatever the optimisation level. */
#if defined(__GNUC__)
#define SPH_PROFILE_INLINE static inline __attribute__((always_inline))
#define sph_sqrt __builtin_sqrt
#else
#define SPH_PROFILE_INLINE static inline
#define sph_sqrt std::sqrt
#endif

struct sph_profile_result {
    double n;
    double ngradn[3];
};

SPH_PROFILE_INLINE sph_profile_result sph_profile(double n0, double a1, double a2, double a3,
                                                  double a4, double k, double x, double y, double z)
{
    /* A division on every call: 1/k is not cached. */
    const double zc = 1.0 / k;
    const double dz = z - zc;

    /* Transverse squares first, then the axial one. */
    const double r = sph_sqrt((x * x + y * y) + dz * dz);

    const double ux = x / r;
    const double uy = y / r;
    const double uz = dz / r;

    /* Terms from the constant upwards, each power a chain of products. */
    const double n = (((n0 + a1 * r) + a2 * r * r) + a3 * r * r * r) + a4 * r * r * r * r;

    /* 2 a2 as a2 + a2; 3 a3 and 4 a4 as products by the integer. */
    const double dn = ((a1 + (a2 + a2) * r) + a3 * 3.0 * r * r) + a4 * 4.0 * r * r * r;

    const double s = n * dn;

    sph_profile_result out;
    out.n = n;
    out.ngradn[0] = ux * s;
    out.ngradn[1] = uy * s;
    out.ngradn[2] = uz * s;
    return out;
}

#endif /* TOLM_UDG_SPH_PROFILE_H */
