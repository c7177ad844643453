// tolerances.h -- what a part may be off by: a +- range on each term of the
// profile (n0, a1..a4, k) and on the element's shape (a ball's radius; a
// lens's thickness and curvatures), and the part those errors make.
//
// An error in k moves the profile's centre, (0, 0, 1/k), and not the
// element: a ball stays where the nominal centre put it.
#ifndef GRINPROBE_TOLERANCES_H
#define GRINPROBE_TOLERANCES_H

#include <array>
#include <string>

#include "element.h"
#include "focus.h"
#include "profile.h"

namespace grin {

// The order is the order of the output's columns and rows.
enum class Parameter { n0, a1, a2, a3, a4, k, radius, t, c1, c2 };
inline constexpr int parameter_count = 10;

// "n0", "a1", ..., "radius", "t", "c1", "c2".
const char *parameter_name(Parameter p);

// Whether the parameter belongs to the element's kind (radius to a ball;
// t, c1, c2 to a lens; the profile's terms to both).
bool applies(Parameter p, Element::Kind kind);

// The +- range of each parameter; a parameter not toleranced is not given
// (given[p] false), one given as 0 is drawn as exactly 0.
struct Tolerances {
    std::array<double, parameter_count> delta{};
    std::array<bool, parameter_count> given{};

    bool has(Parameter p) const { return given[static_cast<int>(p)]; }
    double of(Parameter p) const { return delta[static_cast<int>(p)]; }
};

// The errors of one part, one per parameter (0 where not toleranced).
using Errors = std::array<double, parameter_count>;

// A part as made: its profile and its element.
struct Part {
    Profile profile;
    Element element;
};

// The nominal part with the errors added.  A zero error leaves its
// parameter's bits as they were (a -0 coefficient stays -0).
Part perturbed(const Part &nominal, const Errors &errors);

// Empty when every part within the tolerances can exist and take the
// beam; otherwise why not, naming the parameter and the value at fault.
// Each parameter's ends are tried, and for a lens every combination of
// t, c1 and c2 at its ends and nominal value.
std::string why_impossible(const Part &nominal, const Tolerances &tolerances, const FocusOptions &beam);

} // namespace grin

#endif
