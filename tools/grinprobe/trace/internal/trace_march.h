// trace_march.h -- the march with a fixed step, from the entry to the step
// that ends on the boundary: its settings and state (trace_march.cpp), the
// advance at a kinked centre (trace_centre.cpp) and the search for the
// crossing (trace_cross.cpp).  The adjusted march is RknRay (trace_rkn.h).
#ifndef GRINPROBE_TRACE_MARCH_H
#define GRINPROBE_TRACE_MARCH_H

#include <string>

#include "trace.h"
#include "trace_geometry.h"
#include "trace_step.h"
#include "trace_track.h"

namespace grin::tracing {

// The crossing is accepted within this fraction of the element's size (a
// tenth of the 1e-12 promised, for the rounding of the last digits).
inline constexpr double crossing_tolerance = 1e-13;

// A ray still inside after a path this many element sizes long is lost.
inline constexpr double path_budget = 1000;

// The rounding of a direction computed over a path of many steps.
inline constexpr double rounding_floor = 1e-15;

// Within this distance of the field's centre a ray passes through it but
// for rounding (`smallest` the least usable step): the one near-the-centre
// rule of both marches.  Further off, the field is smooth on the scale of
// the distance, and the step control resolves it.
inline double centre_rounding(double smallest) { return smallest / 16; }

// Whether the field's centre is a kink that both marches must split at and
// look past: it has one, and is not smooth there (a1 or a3 non-zero).  At a
// smooth centre the field is smooth on every scale, and the steps pass it
// like any point.
inline bool kinked_centre(const IndexField &f) { return f.has_centre && !f.smooth_centre; }

// Why a march must stop before its next advance, if it must: the step
// limit, or a path of path_budget sizes (a ray held in an orbit).  The one
// budget rule of both marches.
bool budget_spent(const Track &track, const TraceOptions &options, double size, const Vec3 &r, Stop *stop);

// What the march of one ray works with, set once at its entry.  Steps
// and lengths are in the march's parameter (a length over n, n in units
// of the entry's index).
struct March {
    const MarchField &field;
    const Shape &shape;
    const IndexField &raw;  // for the field's centre
    const TraceOptions &options;
    double step;            // the fixed step
    double smallest, largest; // a usable step; the element's size
    double floor;             // the least step of the crossing's search
    double crossing;        // |distance| accepted on the boundary
};

// Where the ray is: the field there and T = n dr/ds.
struct State {
    Sample at;
    Vec3 T;
};

inline bool is_inside(const March &m, const Vec3 &p) { return where(m.shape, p).distance < 0; }

// A single step of `length` from s, and where it ends: distance > 0 outside
// (also when a sample outside was unusable), bad_inside when a sample
// inside the element was.
struct Trial {
    Step step;
    double distance;
    bool bad_inside;
};

Trial trial(const March &m, const State &s, double length, int &steps, const Kink *kink = nullptr);

// The single step from s that ends on the boundary, searched within
// (0, reach] from a first guess: regula falsi, Illinois variant (the stale
// end's distance is halved so both ends keep moving).
struct Crossing {
    enum Kind { found, stays_inside, bad } kind;
    Trial trial;
    double length;
};

Crossing find_crossing(const March &m, const State &s, double reach, double guess, int &steps);

// At a kinked centre of the field (trace_centre.cpp): an advance of
// `length` from s cut at the closest approach to the centre when it would
// pass it; whether s is on the centre but for rounding; and, there, the
// field's limit along the ray as the next step's first evaluation.
double split_at_centre(const March &m, const State &s, double length, int &steps);
bool at_centre(const March &m, const State &s);
bool look_ahead(const March &m, State &s, BadSample *bad);

// The march: false with *stop when the ray stops inside; true with *out,
// the step that ends on the boundary.
bool march(const March &m, Track &track, State &s, Crossing *out, Stop *stop);

// "n = -0.0012 at (0, 0, 1.7)": what the field gave, and where.
std::string bad_index(const BadSample &b, const char *where_words);

} // namespace grin::tracing

#endif
