// trace_rkn_step.h -- steps of the Runge-Kutta-Nystrom pair RKN8(6)9FM
// (rkn86_table.h) for the ray equation in the march's variables: T = n
// dr/ds, dt = ds/n, r'' = D(r) = n grad n (n and D in units of the entry's
// index, trace_step.h).
//
//     Y_i = r + c_i h T + h^2 sum_j a_ij D_j,      D_i = D(Y_i), n_i = n(Y_i)
//     r  <- r + h T + h^2 sum_i b_i D_i            (order 8)
//     T  <- T + h sum_i bp_i D_i                   (order 8)
//     P  += h sum_i bp_i n_i^2                     (optical path, order 8)
//
// The path's quadrature takes the velocity weights: its order conditions
// are the velocity's with n^2 in place of D at the root of every tree, so it
// is of order 8 with no evaluation of its own.  The differences from the
// pair's order-6 formula (weights eb, ebp) measure the step's error.  Stage
// 8 is the end point (its row of a is b, summed in the same order, so the
// same bits): it is the next step's stage 0, and a step costs eight
// evaluations.
//
// The steps of L rays traced in lockstep (trace_lanes.cpp) are computed side
// by side, stage by stage: every quantity is an array over the lanes, so
// that the compiler takes the lanes together in packed instructions, and
// the rays' evaluations of a stage, independent of one another, overlap.
// Each lane's arithmetic is the same as alone: +, -, * and / only, in a
// fixed order, so the same bits on every target and for any L.
#ifndef GRINPROBE_TRACE_RKN_STEP_H
#define GRINPROBE_TRACE_RKN_STEP_H

#include <type_traits>
#include <utility>

#include "rkn86_table.h"
#include "trace_step.h"

namespace grin {

// What a ray asks of its next step: from *a (the field at its start) with
// T over h; with_end false when stage 8 is not needed; kink set on a step
// that ends on the profile's centre.
struct StepRequest {
    const Sample *a;
    Vec3 T;
    double h;
    bool with_end;
    const Kink *kink;
};

// One ray's step as it takes it: the order-8 result, its differences from
// the order-6 formula (er, eT, epath; with the end only), the field at the
// end (stage 8), and n grad n at stages 5 (c = 7/10), 6 (9/10) and 7 (1).
struct RknStep {
    Vec3 r, T;
    double path;
    Vec3 er, eT;
    double epath;
    Sample end;
    Vec3 D5, D6, D7;
};

// Calls f(std::integral_constant<int, i>{}) for i = First .. Last - 1: the
// loops over the stages unrolled at compile time, so that each coefficient
// is a constant and the zero ones vanish.
template <int First, class F, int... I>
void each(F &&f, std::integer_sequence<int, I...>)
{
    (f(std::integral_constant<int, First + I>{}), ...);
}
template <int First, int Last, class F>
void each_stage(F &&f)
{
    each<First>(f, std::make_integer_sequence<int, Last - First>{});
}

// A vector for each of L lanes: v[component][lane].
template <int L>
struct Lanes3 {
    double v[3][L];
    Vec3 at(int l) const { return {v[0][l], v[1][l], v[2][l]}; }
    void set(int l, const Vec3 &a)
    {
        v[0][l] = a.x;
        v[1][l] = a.y;
        v[2][l] = a.z;
    }
};

// L steps' stages and results, side by side.
template <int L>
struct RknSteps {
    Lanes3<L> r0, T0; // where each starts
    double h[L];
    Lanes3<L> D[rkn86::stages];
    double nn[rkn86::stages][L]; // n^2 at each stage
    Lanes3<L> r, T;
    double path[L];
    Lanes3<L> er, eT;
    double epath[L];

    // Lane l's request, and its stage 0.
    void start(int l, const StepRequest &q)
    {
        r0.set(l, q.a->r);
        T0.set(l, q.T);
        h[l] = q.h;
        set_stage(l, 0, *q.a);
    }

    void set_stage(int l, int i, const Sample &s)
    {
        D[i].set(l, s.D);
        nn[i][l] = s.n * s.n;
    }

    // The points of stage i (1..8): r + c_i h T + h^2 sum_j a_ij D_j.
    template <int i>
    Lanes3<L> stage_points() const
    {
        Lanes3<L> Y;
        for (int c = 0; c < 3; ++c)
            for (int l = 0; l < L; ++l) {
                double acc = 0;
                each_stage<0, i>([&](auto j) {
                    if constexpr (rkn86::a[i][j] != 0)
                        acc += rkn86::a[i][j] * D[j].v[c][l];
                });
                Y.v[c][l] = r0.v[c][l] + (rkn86::c[i] * h[l]) * T0.v[c][l] + (h[l] * h[l]) * acc;
            }
        return Y;
    }

    // After stages 0..7: the end point (stage 8's point, a_8 = b), the
    // direction T + h sum_i bp_i D_i and the path h sum_i bp_i n_i^2.
    void combine()
    {
        using namespace rkn86;
        r = stage_points<8>();
        for (int c = 0; c < 3; ++c)
            for (int l = 0; l < L; ++l) {
                double acc = 0;
                each_stage<0, stages - 1>([&](auto i) {
                    if constexpr (bp[i] != 0)
                        acc += bp[i] * D[i].v[c][l];
                });
                T.v[c][l] = T0.v[c][l] + h[l] * acc;
            }
        for (int l = 0; l < L; ++l) {
            double sum = 0;
            each_stage<0, stages - 1>([&](auto i) {
                if constexpr (bp[i] != 0)
                    sum += bp[i] * nn[i][l];
            });
            path[l] = h[l] * sum;
        }
    }

    // After stage 8: the differences from the order-6 formula, h^2 sum
    // eb_i D_i, h sum ebp_i D_i and h sum ebp_i n_i^2.
    void finish()
    {
        using namespace rkn86;
        for (int c = 0; c < 3; ++c)
            for (int l = 0; l < L; ++l) {
                double p = 0, d = 0;
                each_stage<0, stages>([&](auto i) {
                    if constexpr (eb[i] != 0)
                        p += eb[i] * D[i].v[c][l];
                    if constexpr (ebp[i] != 0)
                        d += ebp[i] * D[i].v[c][l];
                });
                er.v[c][l] = (h[l] * h[l]) * p;
                eT.v[c][l] = h[l] * d;
            }
        for (int l = 0; l < L; ++l) {
            double sum = 0;
            each_stage<0, stages>([&](auto i) {
                if constexpr (ebp[i] != 0)
                    sum += ebp[i] * nn[i][l];
            });
            epath[l] = h[l] * sum;
        }
    }

    // Lane l's step as the ray takes it, end the field at stage 8.
    RknStep result(int l, const Sample &end) const
    {
        return {r.at(l), T.at(l), path[l], er.at(l), eT.at(l), epath[l], end, D[5].at(l), D[6].at(l), D[7].at(l)};
    }
};

// Where stage i (1..7) of lane l samples the field, its point being y: at
// y, or, on a step that ends on the centre, stage 7 (c = 1, within its own
// error of the end) on the near side, that side's field then continued to y
// along u (take_stage): its part along u by the parabola through stages 5,
// 6 and the sample, n^2 by its derivative 2 D.u there.  Moving the point
// without that would err by n grad n's derivative times the stage's own
// error, some 1e-8 of the size on a step of a tenth of it.
template <int i>
Vec3 stage_sample_point(const StepRequest &q, const Vec3 &y)
{
    if constexpr (rkn86::c[i] == 1)
        return q.kink ? q.kink->near_side(y) : y;
    else
        return y;
}

// Stage i of lane l from the field x sampled at p for its point y.
template <int i, int L>
void take_stage(const StepRequest &q, RknSteps<L> &s, int l, const Vec3 &y, const Vec3 &p, const Sample &x)
{
    s.set_stage(l, i, x);
    if constexpr (rkn86::c[i] == 1) {
        if (!q.kink)
            return;
        const Kink &k = *q.kink;
        const double Dp = dot(x.D, k.u);
        s.D[i].set(l, Dp * k.u);
        if (p.x == y.x && p.y == y.y && p.z == y.z)
            return;
        auto at = [&](const Vec3 &v) { return dot(v - k.centre, k.u); };
        const double s5 = at(s.template stage_points<5>().at(l)), s6 = at(s.template stage_points<6>().at(l)),
                     sp = at(p), sy = at(y);
        const double l5 = (sy - s6) * (sy - sp) / ((s5 - s6) * (s5 - sp)),
                     l6 = (sy - s5) * (sy - sp) / ((s6 - s5) * (s6 - sp)),
                     lp = (sy - s5) * (sy - s6) / ((sp - s5) * (sp - s6));
        s.D[i].set(l, (l5 * dot(s.D[5].at(l), k.u) + l6 * dot(s.D[6].at(l), k.u) + lp * Dp) * k.u);
        s.nn[i][l] += 2 * Dp * (sy - sp);
    }
}

// Where stage 8 samples the field: the end point r, on the near side on a
// step that ends on the centre.
inline Vec3 end_sample_point(const StepRequest &q, const Vec3 &r)
{
    return q.kink ? q.kink->near_side(r) : r;
}

// The field at the end from what was sampled there: along u only on a step
// that ends on the centre.
inline Sample end_sample(const StepRequest &q, const Vec3 &r, Sample x)
{
    x.r = r;
    if (q.kink)
        x.D = q.kink->along(x.D);
    return x;
}

} // namespace grin

#endif
