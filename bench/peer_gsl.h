// peer_gsl.h -- GSL's explicit Runge-Kutta steppers as peer_tracer.h's
// Stepper: gsl_odeiv2_step_apply with the derivative carried from step to
// step, sized by gsl_odeiv2_control_y_new's hadjust (GSL's own control,
// on the absolute error of y).
#ifndef TOLM_UDG_SPH_BENCH_PEER_GSL_H
#define TOLM_UDG_SPH_BENCH_PEER_GSL_H

#include <gsl/gsl_errno.h>
#include <gsl/gsl_odeiv2.h>

#include "peer_tracer.h"

namespace peer {

// Adapts a GSL stepper to the calls peer::Tracer makes: set builds the error control, reset clears
// the stepper between rays, and step advances a trial that rhs feeds from the Field. The parameter
// is the address of GSL's step type variable, read at construction, because the variable's value
// is no compile-time constant.
template <const gsl_odeiv2_step_type *const *Type>
class GslStepper {
public:
    explicit GslStepper(const Field &field)
        : field_(field), sys_{rhs, nullptr, 6, const_cast<Field *>(&field_)}, step_(gsl_odeiv2_step_alloc(*Type, 6))
    {
        // GSL's default handler aborts the program on an error; this setting is process-wide.
        gsl_set_error_handler_off();
    }
    ~GslStepper()
    {
        if (control_)
            gsl_odeiv2_control_free(control_);
        gsl_odeiv2_step_free(step_);
    }
    // A copy would free the same GSL step and control twice.
    GslStepper(const GslStepper &) = delete;
    GslStepper &operator=(const GslStepper &) = delete;

    // Must come before the first judged step, which needs control_.
    void set(const Setting &s)
    {
        if (control_)
            gsl_odeiv2_control_free(control_);
        control_ = gsl_odeiv2_control_y_new(s.eps_abs, 0);
    }
    void reset() { gsl_odeiv2_step_reset(step_); }

    bool step(const State &y, const State &dydt, double h, State &y1, State &d1, double *h_next, bool judged)
    {
        State yerr;
        // GSL advances its y argument in place, so a rejected step leaves the caller's y intact
        // for the retry.
        y1 = y;
        gsl_odeiv2_step_apply(step_, 0, h, y1.data(), yerr.data(), dydt.data(), d1.data(), &sys_);
        *h_next = h;
        if (!judged)
            return true;
        // Only a demanded decrease rejects the step; h_next then holds the shorter one to retry
        // with.
        return gsl_odeiv2_control_hadjust(control_, step_, y1.data(), yerr.data(), d1.data(), h_next) !=
               GSL_ODEIV_HADJ_DEC;
    }

private:
    static int rhs(double, const double y[], double dydt[], void *params)
    {
        const Field &f = *static_cast<const Field *>(params);
        State in, out;
        std::copy(y, y + 6, in.begin());
        f.derivative(in, out);
        std::copy(out.begin(), out.end(), dydt);
        return GSL_SUCCESS;
    }

    // Declared before sys_, whose initializer takes this reference's address; the Field must
    // outlive the stepper.
    const Field &field_;
    gsl_odeiv2_system sys_;
    gsl_odeiv2_step *step_;
    gsl_odeiv2_control *control_ = nullptr;
};

using Rk8pd = GslStepper<&gsl_odeiv2_step_rk8pd>;
using Rkf45 = GslStepper<&gsl_odeiv2_step_rkf45>;

} // namespace peer

#endif
