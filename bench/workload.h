// workload.h -- what the benchmarks and the instruction counter evaluate:
// one profile at a few hundred points, either through the module's exported
// function or with the same arithmetic inlined into the caller's loop.
//
// The inlined pass is the limit a call can approach: the same operations on
// the same inputs, read from memory and written back to memory, without the
// call.  Whatever else it is allowed to do, the call cannot do either, so
// after each point a compiler barrier makes the compiler reload the inputs
// and store the results (as it must around a call) and keeps the points from
// being fused into one vector loop (which a call per point cannot be).
#ifndef TOLM_UDG_SPH_BENCH_WORKLOAD_H
#define TOLM_UDG_SPH_BENCH_WORKLOAD_H

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bench_support.h"
#include "plugin.h"
#include "sph_profile.h"

namespace workload {

// Enough points to keep the inputs varied, few enough to stay in L1 cache
// (6 KiB of points, 8 KiB of results).
constexpr std::size_t point_count = 256;

// Where the arrays lie matters on some processors: with the coefficient
// block at the same offset within a 4 KiB page as the starts of the arrays,
// its loads are held back behind the stores of earlier results (a false
// dependence from matching low address bits) and both loops slow down by
// up to a fifth, the call more than the inlined arithmetic.  A host's
// layout is its own; the benchmarks fix one that avoids this, the same for
// every loop: each array starts a page, the block sits in the middle of one.
constexpr std::size_t page = 4096;

class PageArena {
public:
    explicit PageArena(std::size_t pages)
        : base_(static_cast<double *>(std::aligned_alloc(page, pages * page)))
    {
        if (!base_)
            throw std::bad_alloc();
    }
    ~PageArena() { std::free(base_); }
    PageArena(const PageArena &) = delete;
    PageArena &operator=(const PageArena &) = delete;
    double *at(std::size_t page_index, std::size_t byte_offset = 0) const
    {
        return base_ + (page_index * page + byte_offset) / sizeof(double);
    }

private:
    double *base_;
};

// Read by every thread at once: n0 and the coefficient block a1, a2, a3,
// a4, k on page 0, the points from page 1 on.
class Inputs {
public:
    Inputs() : arena_(3)
    {
        // The ball lens of the workbench's sample, at points spread through it.
        const double block[6] = {1.6, 0.0031, -0.025, 0.0013, -0.00041, 0.5};
        std::memcpy(n0(), block, sizeof block);
        for (std::size_t i = 0; i < point_count; ++i) {
            const double t = static_cast<double>(i) / point_count;
            xyz()[3 * i + 0] = 1.9 * t - 0.95;
            xyz()[3 * i + 1] = 0.7 - 1.3 * t * t;
            xyz()[3 * i + 2] = 4.0 * t - 0.1;
        }
    }
    double *n0() const { return arena_.at(0, page / 2); }
    double *coef() const { return n0() + 1; }
    double *xyz() const { return arena_.at(1); }

private:
    PageArena arena_;
};

// Results of one pass, each thread its own pages: n from page 0, n grad n
// from page 1.
class Outputs {
public:
    Outputs() : arena_(3) {}
    double *n() const { return arena_.at(0); }
    double *ngradn() const { return arena_.at(1); }

private:
    PageArena arena_;
};

using bench::module_path;

inline void compiler_barrier() { asm volatile("" ::: "memory"); }

// One evaluation per point, through the function the host looked up.
inline void pass_exported(grin::EvaluatorFn eval, const Inputs &in, Outputs &out)
{
    const double *n0 = in.n0();
    const double *coef = in.coef();
    const double *xyz = in.xyz();
    double *n = out.n();
    double *ngradn = out.ngradn();
    for (std::size_t i = 0; i < point_count; ++i)
        eval(nullptr, n0, coef, &xyz[3 * i], &n[i], &ngradn[3 * i]);
}

// The same evaluations with the arithmetic inlined.
inline void pass_inlined(const Inputs &in, Outputs &out)
{
    const double *n0 = in.n0();
    const double *coef = in.coef();
    const double *xyz = in.xyz();
    double *n = out.n();
    double *ngradn = out.ngradn();
    for (std::size_t i = 0; i < point_count; ++i) {
        const double *p = &xyz[3 * i];
        const sph_profile_result r =
            sph_profile(*n0, coef[0], coef[1], coef[2], coef[3], coef[4], p[0], p[1], p[2]);
        n[i] = r.n;
        ngradn[3 * i + 0] = r.ngradn[0];
        ngradn[3 * i + 1] = r.ngradn[1];
        ngradn[3 * i + 2] = r.ngradn[2];
        compiler_barrier();
    }
}

} // namespace workload

#endif
