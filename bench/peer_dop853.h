// peer_dop853.h -- DOP853 (dop853.h) as peer_tracer.h's Stepper, on the
// absolute error of y (the tolerance sk = eps_abs on every component, as
// the other peers have it).  Twelve evaluations a step: eleven stages and
// the end's derivative, which DOP853 makes after an accepted step as the
// next step's first stage (none after a rejected one).
#ifndef TOLM_UDG_SPH_BENCH_PEER_DOP853_H
#define TOLM_UDG_SPH_BENCH_PEER_DOP853_H

#include "dop853.h"
#include "peer_tracer.h"

namespace peer {

class Dop853Stepper {
public:
    explicit Dop853Stepper(const Field &field) : field_(field) {}
    void set(const Setting &s) { eps_abs_ = s.eps_abs; }
    void reset() { control_.reset(); }
    bool step(const State &y, const State &dydt, double h, State &y1, State &d1, double *h_next, bool judged)
    {
        State err5, err3;
        dop853::step([this](const State &x, State &dx) { field_.derivative(x, dx); }, y, dydt, h, y1, err5, err3);
        *h_next = h;
        if (judged && !control_.judge(h, dop853::error(h, err5, err3, eps_abs_), h_next))
            return false;
        field_.derivative(y1, d1);
        return true;
    }

private:
    const Field &field_;
    dop853::Controller control_;
    double eps_abs_ = 1e-9;
};

} // namespace peer

#endif
