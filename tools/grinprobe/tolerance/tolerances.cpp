// tolerances.cpp -- the parameters, the part they make, and the parts that
// cannot be made.
#include "tolerances.h"

#include <cmath>

#include "format.h"

namespace grin {

// Applies a set of errors to a nominal part, and tests the extremes of the tolerances before they
// are used. The checks build their trial elements through perturbed, the same function that makes
// the parts of a study, so both see the same arithmetic. why_impossible looks at the profile's n0
// and k first, then at the ball or the lens, and returns the first reason it finds. The enum value
// of a parameter indexes the names, the ranges and the errors alike, so their orders must agree.
const char *parameter_name(Parameter p)
{
    static const char *const names[parameter_count] = {"n0", "a1", "a2", "a3", "a4", "k", "radius", "t", "c1", "c2"};
    return names[static_cast<int>(p)];
}

bool applies(Parameter p, Element::Kind kind)
{
    if (p == Parameter::radius)
        return kind == Element::Kind::ball;
    if (p == Parameter::t || p == Parameter::c1 || p == Parameter::c2)
        return kind == Element::Kind::lens;
    return true;
}

namespace {

void add(double &value, double error)
{
    // Adding would not be neutral: -0.0 + 0.0 is +0.0.
    if (error != 0)
        value += error;
}

} // namespace

Part perturbed(const Part &nominal, const Errors &e)
{
    Part part = nominal;
    add(part.profile.n0, e[static_cast<int>(Parameter::n0)]);
    // coef holds a1 to a4 and then k, so i = 4 reaches Parameter::k; these five must stay adjacent
    // and in this order in the enum.
    for (int i = 0; i < 5; ++i)
        add(part.profile.coef[i], e[static_cast<int>(Parameter::a1) + i]);
    // No test of the kind is needed here: toleranced leaves out the parameters of the other kind,
    // so their errors stay 0 and add skips them.
    add(part.element.ball.radius, e[static_cast<int>(Parameter::radius)]);
    add(part.element.lens.thickness, e[static_cast<int>(Parameter::t)]);
    add(part.element.lens.c1, e[static_cast<int>(Parameter::c1)]);
    add(part.element.lens.c2, e[static_cast<int>(Parameter::c2)]);
    return part;
}

namespace {

std::string at(Parameter p, double value)
{
    return std::string(parameter_name(p)) + " = " + format_double(value);
}

// The element and the beam at one set of errors, or why they cannot be.
std::string why_not_part(const Part &nominal, const Errors &errors, const FocusOptions &beam, const std::string &where)
{
    const Part part = perturbed(nominal, errors);
    // The element is checked before the beam, so the beam's check runs just for an element found
    // valid.
    std::string why = why_invalid(part.element);
    if (why.empty())
        why = why_invalid(beam, part.element).reason;
    return why.empty() ? "" : "at " + where + ": " + why;
}

std::string why_not_lens(const Part &nominal, const Tolerances &tol, const FocusOptions &beam)
{
    const Parameter shape[3] = {Parameter::t, Parameter::c1, Parameter::c2};
    // The digits of corner in base 3 choose the ends, lowest digit first: corner 5 has digits 2,
    // 1, 0, which is t at +D, c1 nominal and c2 at -D. Corner 13 is the nominal lens.
    for (int corner = 0; corner < 27; ++corner) {
        Errors errors{};
        std::string where;
        for (int i = 0, code = corner; i < 3; ++i, code /= 3) {
            const Parameter p = shape[i];
            const double e = (code % 3 - 1) * tol.of(p); // -D, 0, +D
            errors[static_cast<int>(p)] = e;
            const Part part = perturbed(nominal, errors);
            // Read back from the perturbed part, so the message quotes the value that was tested.
            const double value = p == Parameter::t ? part.element.lens.thickness
                                 : p == Parameter::c1 ? part.element.lens.c1
                                                      : part.element.lens.c2;
            where += (where.empty() ? "" : ", ") + at(p, value);
        }
        if (std::string why = why_not_part(nominal, errors, beam, where); !why.empty())
            return why;
    }
    return "";
}

} // namespace

std::string why_impossible(const Part &nominal, const Tolerances &tol, const FocusOptions &beam)
{
    const double n0 = nominal.profile.n0, k = nominal.profile.coef[4];
    // Only the lower end can reach zero. The negated comparison also refuses NaN, and 1.5 +- 1.5
    // is refused because 0 is not above 0.
    if (tol.has(Parameter::n0) && !(n0 - tol.of(Parameter::n0) > 0))
        return "n0: " + at(Parameter::n0, n0 - tol.of(Parameter::n0)) + " is not a positive index";
    // Comparing sizes covers both signs of k: -0.1 +- 0.1 is refused, as its upper end is 0, while
    // -0.1 +- 0.05 passes.
    if (tol.has(Parameter::k) && !(std::fabs(k) > tol.of(Parameter::k)))
        return "k: " + format_double(k) + " +- " + format_double(tol.of(Parameter::k)) +
               " reaches k = 0, which puts the profile's centre at infinity";
    if (nominal.element.kind == Element::Kind::ball) {
        Errors errors{};
        errors[static_cast<int>(Parameter::radius)] = -tol.of(Parameter::radius);
        const double r = perturbed(nominal, errors).element.ball.radius;
        if (!(r > 0))
            return "radius: " + at(Parameter::radius, r) + " is no ball";
        const std::string why = why_not_part(nominal, errors, beam, at(Parameter::radius, r));
        return why.empty() ? "" : "radius: " + why;
    }
    const std::string why = why_not_lens(nominal, tol, beam);
    return why.empty() ? "" : "t, c1, c2: " + why;
}

} // namespace grin
