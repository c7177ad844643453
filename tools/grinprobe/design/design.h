// design.h -- the profile (and, for a lens, its surfaces and thickness)
// that images best at a wanted focal length, within the index a material
// can reach.
//
// The task: an element, a start profile, a beam as focus takes it, a
// focal length F and the names to vary.  Found: the point that minimises
// the merit (focus's RMS wavefront, or its RMS spot) with
//   EFL = F, met: one varied name (n0 where it is varied) is solved for by
//             a 1-D root find on the power at every evaluation, so the
//             other names move on the surface where it holds;
//   limits:   n(r) within [MIN, MAX], and with `monotone` n'(r) of one sign,
//             for every r the element reaches (index_bounds.h), met by an
//             augmented Lagrangian: multipliers grow until the violation
//             is below limit_tolerance.
// The search is damped least squares (Eigen's Levenberg-Marquardt, the
// MINPACK method) over per-ray residuals, the Jacobian by forward
// differences, from several starts (design_seeds.h); the best end wins.
// The figures come from analyse_focus, whose rays give the same bits on
// any number of threads, and each start is searched alone, on a merit of
// its own, the ends compared in the starts' order: so is the design.
#ifndef GRINPROBE_DESIGN_H
#define GRINPROBE_DESIGN_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "focus.h"
#include "profile.h"

namespace grin {

enum class DesignName { n0, a1, a2, a3, a4, k, c1, c2, t };
inline constexpr int design_name_count = 9;

// "n0", "a1", ..., "t".
const char *design_name(DesignName name);
std::optional<DesignName> design_name_of(const std::string &text);

enum class Merit { wavefront, spot };
inline const char *merit_name(Merit m) { return m == Merit::wavefront ? "wavefront" : "spot"; }

// How close to its limit an index must come to count as within it.
inline constexpr double limit_tolerance = 1e-10;

struct IndexLimits {
    bool range = false; // --index-range
    double min = 0, max = 0;
    bool monotone = false;
    int sense = -1; // with monotone: -1 n falls with r, +1 it rises
};

// One design: the profile and the element that goes with it (a ball stays
// centred on the profile's centre).
struct Design {
    Profile profile;
    Element element;
};

struct DesignTask {
    Profile start = sample_profile;
    Element element{};
    FocusOptions beam{};        // aperture, pupil, field, wavelength, tolerance, threads
    double efl = 0;             // F
    std::vector<DesignName> vary;
    Merit merit = Merit::wavefront;
    std::optional<double> image_at; // the image plane's z; none: focus's best focus
    IndexLimits limits;
    double seconds = 0;         // stop the search after this long; 0: no limit
    // Told each time the best design so far changes, with its merit (so
    // that a run that ends early can show it); may be empty.
    std::function<void(const Design &, double merit)> on_best;
};

// Empty when the task can be searched; otherwise why not, naming the fix.
std::string why_invalid(const DesignTask &task);

// The material at a profile, as the tracer takes it: `use` is called with
// it (the caller binds the plug-in).
using WithField = std::function<void(const Profile &, const std::function<void(const IndexField &)> &)>;

struct DesignResult {
    Design start, best;
    double merit_start = 0; // at the given start, the EFL solved for
    double merit = 0;       // at best
    std::vector<double> history; // the merit after each accepted step of the winning start
    int iterations = 0;     // steps of the damped least squares, over every start
    int evaluations = 0;    // merit evaluations (each one focus run, the root find's aside)
    int starts = 0;
    std::string winning_start; // "given", "homogeneous", "luneburg over the radius", ...
    bool converged = false;
    bool timed_out = false;
    double seconds = 0;      // wall time of the search
    std::string efl_name;    // the name solved for the EFL
    // Why the EFL was not met at best (empty when it was).
    std::string why_no_efl;
    // The index at best over the element's extent, and the limits that hold
    // with equality there ("index max 1.8 at r = 2"); those broken beyond
    // limit_tolerance, each with what it would take.
    double index_min = 0, index_max = 0;
    std::vector<std::string> active;
    std::vector<std::string> broken;
    // Where the EFL is met only outside the limits: the limit that blocks
    // it (as the design that met it broke it), and best is then the design
    // within the limits whose EFL comes nearest (nearest_efl.h).
    std::string blocked_by;
};

// The search.  The task arrives valid (why_invalid is empty).
DesignResult search_design(const DesignTask &task, const WithField &with_field);

// The element of a design: a ball moved to the profile's centre.
Element element_for(const Element &element, const Profile &profile);

} // namespace grin

#endif
