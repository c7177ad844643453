// trace_lanes.cpp -- L rays in lockstep: each lane is one ray's RknRay;
// every round, each lane that wants a step gets it, stage by stage across
// the lanes, so that the L evaluations of a stage, independent of one
// another, overlap.  A lane whose ray is finished takes the next ray from
// the queue.
#include "trace_lanes.h"

#include <vector>

#include "trace_rkn.h"

namespace grin::tracing {

namespace {

// The field at count points, in one call when the field has that.
void evaluate(const IndexField &field, const Vec3 *p, int count, double *n, Vec3 *ngradn)
{
    if (field.eval_points)
        return field.eval_points(field.context, p, count, n, ngradn);
    for (int k = 0; k < count; ++k)
        field.eval(field.context, p[k], &n[k], &ngradn[k]);
}

// The lanes' step requests and steps, and which of them go on.
template <int L>
struct Round {
    StepRequest request[L];
    RknSteps<L> steps;
    Sample end[L];
    bool active[L], ok[L];
};

// Stage i of every lane still going, their evaluations together.
template <int L, int i>
void sample_stages(const IndexField &field, std::vector<RknRay> &lane, Round<L> &round)
{
    const Lanes3<L> points = round.steps.template stage_points<i>();
    Vec3 y[L], p[L] = {}, ngradn[L];
    double n[L];
    int of[L], count = 0;
    for (int l = 0; l < L; ++l)
        if (round.ok[l]) {
            y[count] = points.at(l);
            p[count] = stage_sample_point<i>(round.request[l], y[count]);
            of[count++] = l;
        }
    evaluate(field, p, count, n, ngradn);
    for (int k = 0; k < count; ++k) {
        const int l = of[k];
        Sample x;
        round.ok[l] = lane[l].sampled(p[k], n[k], ngradn[k], &x);
        if (round.ok[l])
            take_stage<i>(round.request[l], round.steps, l, y[k], p[k], x);
    }
}

// Stage 8 (the end) of every lane that needs it.
template <int L>
void sample_ends(const IndexField &field, std::vector<RknRay> &lane, Round<L> &round)
{
    Vec3 r[L], p[L] = {}, ngradn[L];
    double n[L];
    int of[L], count = 0;
    for (int l = 0; l < L; ++l)
        if (round.ok[l] && round.request[l].with_end) {
            r[count] = round.steps.r.at(l);
            p[count] = end_sample_point(round.request[l], r[count]);
            of[count++] = l;
        }
    evaluate(field, p, count, n, ngradn);
    for (int k = 0; k < count; ++k) {
        const int l = of[k];
        Sample x;
        round.ok[l] = lane[l].sampled(p[k], n[k], ngradn[k], &x);
        if (round.ok[l]) {
            round.end[l] = end_sample(round.request[l], r[k], x);
            round.steps.set_stage(l, 8, round.end[l]);
        }
    }
}

// One step of every lane that wants one: stage by stage across the lanes.
template <int L>
void step_lanes(const IndexField &field, std::vector<RknRay> &lane, Round<L> &round)
{
    each_stage<1, rkn86::stages - 1>([&](auto i) { sample_stages<L, i>(field, lane, round); });
    round.steps.combine();
    sample_ends<L>(field, lane, round);
    round.steps.finish();
    for (int l = 0; l < L; ++l)
        if (round.active[l])
            lane[l].take(round.steps.result(l, round.end[l]), round.ok[l]);
}

template <int L>
void run_lanes(const IndexField &field, const Element &element, const Ray *rays, RayQueue &queue,
               const TraceOptions &options, RayTrace *out, const RayDone *done)
{
    auto finish = [&](std::size_t i, RknRay &ray) {
        RayTrace t = ray.take_result();
        if (done)
            (*done)(i, t);
        if (out)
            out[i] = std::move(t);
    };
    std::vector<RknRay> lane(L, RknRay(field, element, options));
    std::size_t ray_of[L] = {}, first = 0, last = 0;
    bool busy[L];
    // Gives lane l its next ray that needs a march (the others end at
    // their entry); busy[l] false when none is left.
    auto refill = [&](int l) {
        std::size_t i;
        while (queue.take(&first, &last, &i)) {
            lane[l].begin(rays[i]);
            ray_of[l] = i;
            if (!lane[l].finished())
                return;
            finish(i, lane[l]);
        }
        busy[l] = false;
    };
    for (int l = 0; l < L; ++l) {
        busy[l] = true;
        refill(l);
    }
    Round<L> round;
    for (;;) {
        int count = 0, going = 0;
        for (int l = 0; l < L; ++l) {
            round.active[l] = round.ok[l] = busy[l] && lane[l].next(&round.request[l]);
            if (round.active[l])
                round.steps.start(l, round.request[l]);
            else if (busy[l]) { // stopped before a step
                finish(ray_of[l], lane[l]);
                refill(l);
            }
            count += round.active[l];
            going += busy[l];
        }
        if (going == 0)
            return;
        if (count == 0)
            continue;
        step_lanes<L>(field, lane, round);
        for (int l = 0; l < L; ++l)
            if (round.active[l] && lane[l].finished()) {
                finish(ray_of[l], lane[l]);
                refill(l);
            }
    }
}

} // namespace

void trace_in_lanes(const IndexField &field, const Element &element, const Ray *rays, RayQueue &queue,
                    const TraceOptions &options, RayTrace *out, int lane_count, const RayDone *done)
{
    switch (lane_count) {
    case 1:
        return run_lanes<1>(field, element, rays, queue, options, out, done);
    case 2:
        return run_lanes<2>(field, element, rays, queue, options, out, done);
    case 4:
        return run_lanes<4>(field, element, rays, queue, options, out, done);
    default:
        return run_lanes<8>(field, element, rays, queue, options, out, done);
    }
}

} // namespace grin::tracing
