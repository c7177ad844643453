// design_point.cpp -- names to values and back, and the task's checks.
#include "design_point.h"

#include <array>
#include <cmath>

#include "format.h"

namespace grin {

namespace {

// Kept in the order of DesignName's enumerators: design_name indexes this array by the
// enumerator's value and design_name_of casts an index back, so a new name goes at the same place
// in both.
constexpr std::array<const char *, design_name_count> names = {"n0", "a1", "a2", "a3", "a4", "k", "c1", "c2", "t"};

// The power of L that makes the name's value of order one.
int length_power(DesignName name)
{
    // With L = 2, a curvature c1 = 0.25 scales to 0.25 * 2 = 0.5 and a thickness 3 to 3 / 2 = 1.5.
    switch (name) {
    case DesignName::n0: return 0;
    case DesignName::a1: return 1;
    case DesignName::a2: return 2;
    case DesignName::a3: return 3;
    case DesignName::a4: return 4;
    case DesignName::k:
    case DesignName::c1:
    case DesignName::c2: return 1;
    case DesignName::t: return -1;
    }
    return 0;
}

// The reference points into d, so it serves for reading and writing but lasts no longer than d
// does.
double &slot(Design &d, DesignName name)
{
    switch (name) {
    case DesignName::n0: return d.profile.n0;
    case DesignName::a1: return d.profile.coef[0];
    case DesignName::a2: return d.profile.coef[1];
    case DesignName::a3: return d.profile.coef[2];
    case DesignName::a4: return d.profile.coef[3];
    case DesignName::k: return d.profile.coef[4];
    case DesignName::c1: return d.element.lens.c1;
    case DesignName::c2: return d.element.lens.c2;
    case DesignName::t: return d.element.lens.thickness;
    }
    return d.profile.n0;
}

} // namespace

const char *design_name(DesignName name) { return names[static_cast<std::size_t>(name)]; }

std::optional<DesignName> design_name_of(const std::string &text)
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (text == names[i])
            return static_cast<DesignName>(i);
    return std::nullopt;
}

// L^p by products, whose bits every target's library agrees on.
double power_of(double length, int p)
{
    // For length 2, p = 3 gives 8 and p = -1 gives 1/2; p = 0 skips the loop and gives exactly 1,
    // which leaves n0 unscaled.
    double v = 1;
    for (int i = 0; i < (p < 0 ? -p : p); ++i)
        v *= length;
    return p < 0 ? 1 / v : v;
}

double scaled_value(const Design &design, DesignName name, double length)
{
    // A copy, because slot needs a design it may modify.
    Design d = design;
    return slot(d, name) * power_of(length, length_power(name));
}

void set_scaled(Design &design, DesignName name, double value, double length)
{
    slot(design, name) = value / power_of(length, length_power(name));
    // Must follow the write: a new k moves the profile's centre, and a ball has to move with it.
    design.element = element_for(design.element, design.profile);
}

Design design_at(const Design &base, const std::vector<DesignName> &names_, const std::vector<double> &x,
                 double length)
{
    // Names and values pair by index, so x needs at least as many values as names_; a name not
    // listed keeps its value from base.
    Design d = base;
    for (std::size_t i = 0; i < names_.size(); ++i)
        set_scaled(d, names_[i], x[i], length);
    return d;
}

std::vector<double> scaled_values(const Design &design, const std::vector<DesignName> &names_, double length)
{
    std::vector<double> x;
    for (const DesignName name : names_)
        x.push_back(scaled_value(design, name, length));
    return x;
}

Element element_for(const Element &element, const Profile &profile)
{
    Element e = element;
    // For k = 0.5 the centre lies at z = 2; k = 0 makes it infinite. A lens comes back unchanged.
    if (e.kind == Element::Kind::ball)
        e.ball.centre = {0, 0, 1 / profile.coef[4]};
    return e;
}

std::string why_invalid(const DesignTask &task)
{
    // Written as a negated comparison so that NaN is refused too; isfinite then catches infinity.
    if (!(task.efl > 0) || !std::isfinite(task.efl))
        return "--efl: expected a focal length above 0, found " + format_double(task.efl);
    // DesignMerit falls back on vary.front() for the EFL's name, which an empty list does not
    // have.
    if (task.vary.empty())
        return "--vary: names nothing to vary; give some of n0,a1,a2,a3,a4,k";
    for (std::size_t i = 0; i < task.vary.size(); ++i) {
        const DesignName name = task.vary[i];
        for (std::size_t j = 0; j < i; ++j)
            if (task.vary[j] == name)
                return std::string("--vary: names ") + design_name(name) + " twice; give each name once";
        const bool lens_only = name == DesignName::c1 || name == DesignName::c2 || name == DesignName::t;
        if (task.element.kind == Element::Kind::ball && lens_only)
            return std::string("--vary: ") + design_name(name) + " is a lens's; a ball has only its radius";
        if (task.element.kind == Element::Kind::ball && name == DesignName::k)
            return "--vary: k moves a ball with the profile's centre and changes nothing; vary k for a --lens";
    }
    // Equal limits are refused as well, and so is a NaN in either.
    if (task.limits.range && !(task.limits.min < task.limits.max))
        return "--index-range: MIN must lie below MAX, found " + format_double(task.limits.min) + "," +
               format_double(task.limits.max) + "; give e.g. --index-range 1.45,1.8";
    // Since MIN < MAX holds by now, a positive MIN makes both limits positive.
    if (task.limits.range && !(task.limits.min > 0))
        return "--index-range: MIN must be above 0, found " + format_double(task.limits.min);
    return "";
}

} // namespace grin
