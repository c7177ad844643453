// design_merit.h -- one evaluation of a design: the EFL solved for, then
// focus's beam traced and turned into residuals whose sum of squares is the
// merit squared.
//
//   wavefront  r_i = W_i / sqrt(N): W focus's OPD (waves) of pupil ray i
//              against its reference sphere (about the best-focus image
//              point, or with --image-at about the beam's centroid in that
//              plane), less the plane c0 + c1 x + c2 y fitted to it;
//   spot       (x_i - x_c, y_i - y_c) / sqrt(N), the ray's point in the
//              best-focus plane (or the --image-at plane) about the
//              centroid.
// N is the pupil grid's ray count, so with every ray through the merit is
// focus's RMS wavefront or RMS spot.  A ray that does not reach the image
// counts as `ray_penalty` waves (or the element's length scale in the
// plane), and so does each of focus's other rays (its LSA rays and fan)
// that fails, in one last row; an evaluation that cannot be made at all
// (no EFL, an element that cannot exist) as that for every row.
#ifndef GRINPROBE_DESIGN_MERIT_H
#define GRINPROBE_DESIGN_MERIT_H

#include <string>
#include <vector>

#include "design.h"
#include "index_bounds.h"

namespace grin {

inline constexpr double ray_penalty = 100;

// The limits as values that are <= 0 where they hold.
struct LimitValues {
    double above_max = 0; // n_max - MAX
    double below_min = 0; // MIN - n_min
    double against = 0;   // the largest slope against the profile's sense
};

class DesignMerit {
public:
    DesignMerit(const DesignTask &task, const WithField &with_field);

    // The name solved for the EFL, and the others, which the search moves.
    DesignName efl_name() const { return efl_name_; }
    const std::vector<DesignName> &free_names() const { return free_; }
    double length() const { return length_; }
    int ray_rows() const { return rows_; }
    // With monotone: +1 n rises with r; -1 it falls.
    int sense() const { return sense_; }

    struct Evaluation {
        Design design;
        std::string why_not; // empty when the EFL was met and the beam traced
        std::vector<double> rows;
        double merit = 0;
        LimitValues limits;
    };

    // The design at the free names' scaled values x, the EFL solved for.
    Evaluation evaluate(const Design &base, const std::vector<double> &x);
    // The design as it is, the EFL not solved for.
    Evaluation evaluate_as_is(const Design &design);

    // Solves for the EFL in place; false with why when it cannot.
    bool solve_efl(Design &design, std::string &why);

    LimitValues limit_values(const Design &design) const;

    // F / efl - 1 at the design (NaN where it has no focal length).
    double power_error(const Design &design);

    int evaluations = 0; // merit evaluations
    int focus_runs = 0;  // the root find's traces besides

private:
    void trace_merit(Evaluation &e);
    void residuals(const FocusResult &r, Evaluation &e) const;

    const DesignTask &task_;
    const WithField &with_field_;
    DesignName efl_name_;
    std::vector<DesignName> free_;
    double length_;
    int rays_, rows_;
    int sense_;
    double guess_; // the EFL name's last solution, where the next root find starts
    bool have_guess_ = false;
    double slope_ = 1; // dv/dg at the last root find's end (1 to begin: g ~ v for n0)
};

} // namespace grin

#endif
