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
#include <vector>

#include "plugin.h"
#include "sph_profile.h"

namespace workload {

// Enough points to keep the inputs varied, few enough to stay in L1 cache
// (6 KiB of points, 8 KiB of results).
constexpr std::size_t point_count = 256;

// Read by every thread at once.
struct Inputs {
    double n0;
    double coef[5]; // a1, a2, a3, a4, k
    std::vector<double> xyz;
};

// The ball lens of the workbench's sample, at points spread through it.
inline Inputs make_inputs()
{
    Inputs in{1.6, {0.0031, -0.025, 0.0013, -0.00041, 0.5}, std::vector<double>(3 * point_count)};
    for (std::size_t i = 0; i < point_count; ++i) {
        const double t = static_cast<double>(i) / point_count;
        in.xyz[3 * i + 0] = 1.9 * t - 0.95;
        in.xyz[3 * i + 1] = 0.7 - 1.3 * t * t;
        in.xyz[3 * i + 2] = 4.0 * t - 0.1;
    }
    return in;
}

// Results of one pass, each thread its own.  A cache line of padding on both
// sides keeps another thread's data off the lines these are written to.
class Outputs {
public:
    Outputs() : storage_(pad + 4 * point_count + pad) {}
    double *n() { return storage_.data() + pad; }
    double *ngradn() { return storage_.data() + pad + point_count; }

private:
    static constexpr std::size_t pad = 8;
    std::vector<double> storage_;
};

// The module that this program was built beside, unless TOLM_UDG_SPH_MODULE
// names another.
inline const char *module_path()
{
    const char *from_env = std::getenv("TOLM_UDG_SPH_MODULE");
    return from_env && *from_env ? from_env : TOLM_UDG_SPH_MODULE_PATH;
}

inline void compiler_barrier() { asm volatile("" ::: "memory"); }

// One evaluation per point, through the function the host looked up.
inline void pass_exported(grin::EvaluatorFn eval, const Inputs &in, Outputs &out)
{
    double *n = out.n();
    double *ngradn = out.ngradn();
    for (std::size_t i = 0; i < point_count; ++i)
        eval(nullptr, &in.n0, in.coef, &in.xyz[3 * i], &n[i], &ngradn[3 * i]);
}

// The same evaluations with the arithmetic inlined.
inline void pass_inlined(const Inputs &in, Outputs &out)
{
    double *n = out.n();
    double *ngradn = out.ngradn();
    for (std::size_t i = 0; i < point_count; ++i) {
        const double *p = &in.xyz[3 * i];
        const sph_profile_result r = sph_profile(in.n0, in.coef[0], in.coef[1], in.coef[2],
                                                 in.coef[3], in.coef[4], p[0], p[1], p[2]);
        n[i] = r.n;
        ngradn[3 * i + 0] = r.ngradn[0];
        ngradn[3 * i + 1] = r.ngradn[1];
        ngradn[3 * i + 2] = r.ngradn[2];
        compiler_barrier();
    }
}

} // namespace workload

#endif
