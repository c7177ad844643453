// peer_odeint.h -- Boost.Odeint's steppers as peer_tracer.h's Stepper:
// Dormand-Prince 5(4) (FSAL: the end's derivative comes with the step),
// Fehlberg 7(8) and Bulirsch-Stoer, each in Odeint's own controller on the
// absolute error of y, and the symplectic Runge-Kutta-Nystrom method of
// McLachlan (sb3a, order 4) with a fixed step.  The last three give no
// derivative at the step's end: it is one more evaluation, counted, which
// the next step would have made anyway.
#ifndef TOLM_UDG_SPH_BENCH_PEER_ODEINT_H
#define TOLM_UDG_SPH_BENCH_PEER_ODEINT_H

#include <array>
#include <functional>
#include <utility>

#include <boost/numeric/odeint.hpp>

#include "peer_tracer.h"

namespace peer {

namespace odeint = boost::numeric::odeint;

// y' = (T, n grad n), as Odeint calls it.
struct System {
    const Field *field;
    void operator()(const State &y, State &dydt, double) const { field->derivative(y, dydt); }
};

class Dopri5Stepper {
public:
    explicit Dopri5Stepper(const Field &field) : system_{&field} {}
    void set(const Setting &s) { control_ = odeint::make_controlled<Stepper>(s.eps_abs, 0.0); }
    void reset() {}
    bool step(const State &y, const State &dydt, double h, State &y1, State &d1, double *h_next, bool judged)
    {
        double t = 0;
        *h_next = h;
        if (!judged) {
            control_.stepper().do_step(system_, y, dydt, t, y1, d1, h);
            return true;
        }
        return control_.try_step(system_, y, dydt, t, y1, d1, *h_next) == odeint::success;
    }

private:
    using Stepper = odeint::runge_kutta_dopri5<State>;
    System system_;
    odeint::result_of::make_controlled<Stepper>::type control_ = odeint::make_controlled<Stepper>(1e-9, 0.0);
};

class Fehlberg78Stepper {
public:
    explicit Fehlberg78Stepper(const Field &field) : system_{&field} {}
    void set(const Setting &s) { control_ = odeint::make_controlled<Stepper>(s.eps_abs, 0.0); }
    void reset() {}
    bool step(const State &y, const State &dydt, double h, State &y1, State &d1, double *h_next, bool judged)
    {
        double t = 0;
        *h_next = h;
        if (!judged)
            control_.stepper().do_step(system_, y, dydt, t, y1, h);
        else if (control_.try_step(system_, y, dydt, t, y1, *h_next) != odeint::success)
            return false;
        system_(y1, d1, 0);
        return true;
    }

private:
    using Stepper = odeint::runge_kutta_fehlberg78<State>;
    System system_;
    odeint::result_of::make_controlled<Stepper>::type control_ = odeint::make_controlled<Stepper>(1e-9, 0.0);
};

// Bulirsch-Stoer keeps what it learnt of the order and step from one step
// to the next: reset for each ray.  It takes no step unjudged.
class BulirschStoerStepper {
public:
    explicit BulirschStoerStepper(const Field &field) : system_{&field} {}
    void set(const Setting &s) { stepper_ = Stepper(s.eps_abs, 0.0); }
    void reset() { stepper_.reset(); }
    bool step(const State &y, const State &dydt, double h, State &y1, State &d1, double *h_next, bool)
    {
        double t = 0;
        *h_next = h;
        if (stepper_.try_step(system_, y, dydt, t, y1, *h_next) != odeint::success)
            return false;
        system_(y1, d1, 0);
        return true;
    }

private:
    using Stepper = odeint::bulirsch_stoer<State>;
    System system_;
    Stepper stepper_{1e-9, 0.0};
};

// r'' = D(r) as the separable pair q' = p, p' = D(q); every step of the
// setting's first_step (the crossing's cut ones aside), no error control.
class Sb3aStepper {
public:
    explicit Sb3aStepper(const Field &field) : system_{&field} {}
    void set(const Setting &s) { h_ = s.first_step; }
    void reset() {}
    bool step(const State &y, const State &, double h, State &y1, State &d1, double *h_next, bool)
    {
        Vec q{y[0], y[1], y[2]}, p{y[3], y[4], y[5]};
        const Field *f = system_.field;
        auto coordinates = [](const Vec &momentum, Vec &dqdt) { dqdt = momentum; };
        auto momenta = [f](const Vec &position, Vec &dpdt) {
            double n;
            V3 g;
            f->eval({position[0], position[1], position[2]}, &n, &g);
            dpdt = {g.x, g.y, g.z};
        };
        stepper_.do_step(std::make_pair(coordinates, momenta), std::make_pair(std::ref(q), std::ref(p)), 0.0, h);
        y1 = {q[0], q[1], q[2], p[0], p[1], p[2]};
        system_(y1, d1, 0);
        *h_next = h_;
        return true;
    }

private:
    using Vec = std::array<double, 3>;
    System system_;
    odeint::symplectic_rkn_sb3a_mclachlan<Vec> stepper_;
    double h_ = 0.1;
};

} // namespace peer

#endif
