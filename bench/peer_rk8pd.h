// peer_rk8pd.h -- the same fan traced by GSL's rk8pd, the integrator a user
// would reach for (a benchmark peer only: GSL is GPL, and nothing shipped
// links it).  The first-order system y = (r, T), y' = (T, n grad n) in the
// parameter dt = ds/n, through a ball of outside index 1, stepped by
// gsl_odeiv2_step_apply with the derivative carried from step to step (12
// evaluations a step and one at its end), sized by
// gsl_odeiv2_control_y_new's hadjust.  The peer is given the tracer's own
// exit crossing (trace_rkn_cross.cpp), so that the two compare as
// integrators: a step cut to the quadratic model's crossing, closed by the
// three-evaluation scheme and a Taylor tail, and one evaluation on the
// boundary.  The module is called directly, its profile and point in the
// caller's own storage, as a host would call it.
#ifndef TOLM_UDG_SPH_BENCH_PEER_RK8PD_H
#define TOLM_UDG_SPH_BENCH_PEER_RK8PD_H

#include <cmath>
#include <cstring>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_odeiv2.h>

#include "plugin_abi.h"

namespace peer {

struct V3 {
    double x, y, z;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(double s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double norm(V3 a) { return std::sqrt(dot(a, a)); }
inline V3 v3(const double *y) { return {y[0], y[1], y[2]}; }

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

inline int rhs(double, const double y[], double dydt[], void *params)
{
    const Field &f = *static_cast<const Field *>(params);
    double n;
    V3 g;
    f.eval(v3(y), &n, &g);
    dydt[0] = y[3];
    dydt[1] = y[4];
    dydt[2] = y[5];
    dydt[3] = g.x;
    dydt[4] = g.y;
    dydt[5] = g.z;
    return GSL_SUCCESS;
}

// rk8pd's settings: the control's absolute tolerance and the first step.
struct Setting {
    double eps_abs, first_step;
};

class Tracer {
public:
    explicit Tracer(const Field &field)
        : field_(field), step_(gsl_odeiv2_step_alloc(gsl_odeiv2_step_rk8pd, 6)), control_(nullptr)
    {
        gsl_set_error_handler_off();
    }
    ~Tracer()
    {
        if (control_)
            gsl_odeiv2_control_free(control_);
        gsl_odeiv2_step_free(step_);
    }
    Tracer(const Tracer &) = delete;
    Tracer &operator=(const Tracer &) = delete;

    void set(const Setting &s)
    {
        if (control_)
            gsl_odeiv2_control_free(control_);
        control_ = gsl_odeiv2_control_y_new(s.eps_abs, 0);
        first_ = s.first_step;
    }

    // A ray at height b parallel to +z into the ball: the exit direction's
    // angle from +z towards +y; false when it did not come out.
    bool trace(const Ball &ball, double b, double *angle)
    {
        gsl_odeiv2_system sys{rhs, nullptr, 6, const_cast<Field *>(&field_)};
        gsl_odeiv2_step_reset(step_);
        const V3 entry{ball.c.x, ball.c.y + b, ball.c.z - std::sqrt(ball.R * ball.R - b * b)};
        double n_in;
        V3 g_in, t;
        field_.eval(entry, &n_in, &g_in);
        if (!refract({0, 0, 1}, (1 / ball.R) * (entry - ball.c), 1.0, n_in, &t))
            return false;
        double y[6] = {entry.x, entry.y, entry.z, n_in * t.x, n_in * t.y, n_in * t.z};
        double dydt[6] = {y[3], y[4], y[5], g_in.x, g_in.y, g_in.z};
        double h = first_;
        for (int guard = 0; guard < 100000; ++guard) {
            const V3 r = v3(y), T = v3(y + 3), D = v3(dydt + 3);
            double ell = HUGE_VAL;
            if (-ball.level(r) <= 2 * h * norm(T)) {
                const V3 q = r - ball.c;
                const double A = dot(T, T), B = dot(q, T), C = dot(q, q) - ball.R * ball.R;
                ell = ball.model_root(r, T, D, (-B + std::sqrt(std::max(0.0, B * B - A * C))) / A);
                if (!(ell > 0))
                    ell = HUGE_VAL;
            }
            if (ell <= h) {
                double hh = ell;
                const int got = cross(ball, y, dydt, ell, &sys, &hh, angle);
                if (got >= 0)
                    return got == 1;
                h = hh; // the crossing's first trial too coarse
                continue;
            }
            double y1[6], yerr[6], d1[6], hh = h;
            std::memcpy(y1, y, sizeof y);
            gsl_odeiv2_step_apply(step_, 0, h, y1, yerr, dydt, d1, &sys);
            if (gsl_odeiv2_control_hadjust(control_, step_, y1, yerr, d1, &hh) == GSL_ODEIV_HADJ_DEC) {
                h = hh;
                continue;
            }
            if (ball.level(v3(y1)) >= 0) {
                h *= 0.5;
                continue;
            }
            std::memcpy(y, y1, sizeof y);
            std::memcpy(dydt, d1, sizeof dydt);
            h = hh;
        }
        return false;
    }

private:
    // Trials of ell to the boundary, corrected by the model's root at their
    // end; the first judged by the control like any step (-1 with *h when
    // too coarse), then closed: 1 with the exit's angle, 0 when reflected.
    int cross(const Ball &ball, const double *y, const double *dydt, double ell, gsl_odeiv2_system *sys, double *h,
              double *angle)
    {
        for (int k = 0; k < 12; ++k) {
            double y1[6], yerr[6], d1[6];
            std::memcpy(y1, y, sizeof y1);
            gsl_odeiv2_step_apply(step_, 0, ell, y1, yerr, dydt, d1, sys);
            if (k == 0) {
                double hh = ell;
                if (gsl_odeiv2_control_hadjust(control_, step_, y1, yerr, d1, &hh) == GSL_ODEIV_HADJ_DEC) {
                    *h = hh;
                    return -1;
                }
            }
            const V3 re = v3(y1), Te = v3(y1 + 3), De = v3(d1 + 3);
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
    gsl_odeiv2_step *step_;
    gsl_odeiv2_control *control_;
    double first_ = 1;
};

} // namespace peer

#endif
