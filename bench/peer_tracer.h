// peer_tracer.h -- the same fan traced by a general-purpose integrator, the
// kind a user would reach for (benchmark peers only: GSL is GPL, Boost a
// benchmark dependency, and nothing shipped links either).  The
// first-order system y = (r, T), y' = (T, n grad n) in the parameter dt =
// ds/n, through a ball of outside index 1, stepped by a Stepper (peer_gsl.h,
// peer_odeint.h) that sizes its own steps from its own error estimate.
// Every peer is given the tracer's own exit crossing (trace_rkn_cross.cpp),
// so that they compare as integrators: a step cut to the quadratic model's
// crossing, closed by the three-evaluation scheme and a Taylor tail, and one
// evaluation on the boundary.  The module is called directly, its profile
// and point in the caller's own storage, as a host would call it.
//
// A Stepper has
//   void set(const Setting &)        its tolerance and first step
//   void reset()                     before each ray
//   bool step(const State &y, const State &dydt, double h, State &y1,
//             State &dydt1, double *h_next, bool judged)
//                                    a step of h from y (dydt there) to y1
//                                    (dydt1 there); judged: false, with a
//                                    shorter *h_next, when its error is too
//                                    large; unjudged: taken as it is, where
//                                    the integrator can (true), else judged
#ifndef TOLM_UDG_SPH_BENCH_PEER_TRACER_H
#define TOLM_UDG_SPH_BENCH_PEER_TRACER_H

#include <algorithm>
#include <array>
#include <cmath>

#include "plugin_abi.h"
#include "vec3.h"

namespace peer {

// The workbench's little vector algebra (nothing of its tracer).
using V3 = grin::Vec3;
using grin::dot;
using grin::norm;
inline V3 v3(const double *y) { return {y[0], y[1], y[2]}; }

using State = std::array<double, 6>;

// The module with its profile, counting calls.
struct Field {
    grin::EvaluatorFn fn;
    double n0;
    double coef[5];
    mutable long calls = 0;
    void eval(const V3 &p, double *n, V3 *ngradn) const
    {
        ++calls;
        fn(nullptr, &n0, coef, &p.x, n, &ngradn->x);
    }
    // y' = (T, n grad n) at y = (r, T).
    void derivative(const State &y, State &dydt) const
    {
        double n;
        V3 g;
        eval(v3(y.data()), &n, &g);
        dydt = {y[3], y[4], y[5], g.x, g.y, g.z};
    }
};

// A peer's settings: its tolerance (an absolute one on y) and first step;
// a fixed-step peer takes first_step as its step.
struct Setting {
    double eps_abs, first_step;
};

// The ball: radius R about c.
struct Ball {
    V3 c;
    double R;
    double level(V3 p) const { return (dot(p - c, p - c) - R * R) * (0.5 / R); }
    // The root near t0 of the level along p + v t + D t^2 / 2.
    double model_root(V3 p, V3 v, V3 D, double t0 = 0) const
    {
        double t = t0;
        for (int i = 0; i < 6; ++i) {
            const V3 q = p + t * v + (0.5 * t * t) * D - c, w = v + t * D;
            const double step = (dot(q, q) - R * R) / (2 * dot(q, w));
            t -= step;
            if (!(std::fabs(step) > 1e-15 * std::fabs(t)))
                break;
        }
        return t;
    }
};

inline bool refract(V3 d, V3 m, double n1, double n2, V3 *t)
{
    double c = dot(d, m);
    if (c < 0) {
        m = -1.0 * m;
        c = -c;
    }
    const double eta = n1 / n2, k = 1 - eta * eta * (1 - c * c);
    if (k < 0)
        return false;
    const V3 u = eta * d + (std::sqrt(k) - eta * c) * m;
    *t = (1 / norm(u)) * u;
    return true;
}

template <class Stepper>
class Tracer {
public:
    explicit Tracer(const Field &field) : field_(field), stepper_(field) {}

    void set(const Setting &s)
    {
        stepper_.set(s);
        first_ = s.first_step;
    }

    // A ray at height b parallel to +z into the ball: the exit direction's
    // angle from +z towards +y; false when it did not come out.
    bool trace(const Ball &ball, double b, double *angle)
    {
        stepper_.reset();
        const V3 entry{ball.c.x, ball.c.y + b, ball.c.z - std::sqrt(ball.R * ball.R - b * b)};
        double n_in;
        V3 g_in, t;
        field_.eval(entry, &n_in, &g_in);
        if (!refract({0, 0, 1}, (1 / ball.R) * (entry - ball.c), 1.0, n_in, &t))
            return false;
        State y{entry.x, entry.y, entry.z, n_in * t.x, n_in * t.y, n_in * t.z};
        State dydt{y[3], y[4], y[5], g_in.x, g_in.y, g_in.z};
        double h = first_;
        for (int guard = 0; guard < 100000; ++guard) {
            const double ell = crossing_within(ball, y, dydt, h);
            if (ell <= h) {
                double hh = ell;
                const int got = cross(ball, y, dydt, ell, &hh, angle);
                if (got >= 0)
                    return got == 1;
                h = hh; // a trial of the crossing too coarse
                continue;
            }
            State y1, d1;
            double hh = h;
            if (!stepper_.step(y, dydt, h, y1, d1, &hh, true)) {
                h = hh;
                continue;
            }
            if (ball.level(v3(y1.data())) >= 0) {
                h *= 0.5;
                continue;
            }
            y = y1;
            dydt = d1;
            h = hh;
        }
        return false;
    }

private:
    // The model's crossing when the straight line leaves within about 2 h.
    static double crossing_within(const Ball &ball, const State &y, const State &dydt, double h)
    {
        const V3 r = v3(y.data()), T = v3(y.data() + 3), D = v3(dydt.data() + 3);
        if (-ball.level(r) > 2 * h * norm(T))
            return HUGE_VAL;
        const V3 q = r - ball.c;
        const double A = dot(T, T), B = dot(q, T), C = dot(q, q) - ball.R * ball.R;
        const double ell = ball.model_root(r, T, D, (-B + std::sqrt(std::max(0.0, B * B - A * C))) / A);
        return ell > 0 ? ell : HUGE_VAL;
    }

    // Trials of ell to the boundary, corrected by the model's root at their
    // end; the first judged like any step (-1 with *h when too coarse), the
    // rest taken as they are where the stepper can; then closed: 1 with the
    // exit's angle, 0 when reflected.
    int cross(const Ball &ball, const State &y, const State &dydt, double ell, double *h, double *angle)
    {
        for (int k = 0; k < 12; ++k) {
            State y1, d1;
            double hh = ell;
            if (!stepper_.step(y, dydt, ell, y1, d1, &hh, k == 0)) {
                *h = hh;
                return -1;
            }
            const V3 re = v3(y1.data()), Te = v3(y1.data() + 3), De = v3(d1.data() + 3);
            const double tau = ball.model_root(re, Te, De), miss = std::fabs(tau) * norm(Te);
            const bool closing = k == 0 && miss <= 0.01;
            if (!closing && miss > 1e-6) {
                ell += tau;
                continue;
            }
            V3 rx = re + tau * Te + (0.5 * tau * tau) * De, Tx = Te + tau * De;
            if (closing)
                close(ball, re, Te, De, tau, &rx, &Tx);
            double nx;
            V3 gx, out;
            field_.eval(rx, &nx, &gx);
            if (!refract((1 / norm(Tx)) * Tx, (1 / ball.R) * (rx - ball.c), nx, 1.0, &out))
                return 0;
            *angle = std::atan2(out.y, out.z);
            return 1;
        }
        return 0;
    }

    // From a trial's end (r, T, D), the three-evaluation step of tau and
    // the Taylor tail of what is left.
    void close(const Ball &ball, V3 r, V3 T, V3 D, double tau, V3 *rx, V3 *Tx) const
    {
        const V3 A = tau * D;
        double nb, nc;
        V3 gb, gc;
        field_.eval(r + (0.5 * tau) * T + (0.125 * tau) * A, &nb, &gb);
        const V3 B = tau * gb;
        field_.eval(r + tau * T + (0.5 * tau) * B, &nc, &gc);
        const V3 C = tau * gc;
        const V3 r1 = r + tau * (T + (1.0 / 6) * (A + 2.0 * B)), T1 = T + (1.0 / 6) * (A + 4.0 * B + C);
        const double rest = ball.model_root(r1, T1, gc);
        *rx = r1 + rest * T1 + (0.5 * rest * rest) * gc;
        *Tx = T1 + rest * gc;
    }

    const Field &field_;
    Stepper stepper_;
    double first_ = 1;
};

} // namespace peer

#endif
