// command_output.cpp -- the plug-in and the profile, for every command's output.
#include "command_output.h"

#include <string>

#include "format.h"
#include "table.h"

namespace grin {

void print_plugin_and_profile(const Plugin &plugin, const Profile &profile, std::ostream &out)
{
    print_aligned({{"plug-in", plugin.path() + " (" + plugin.evaluator_name() + ")"},
                   {"profile", "n0 " + format_double(profile.n0) + ", coef " + coef_text(profile.coef)}},
                  out);
}

std::string element_words(const Element &e, double outside)
{
    std::string s;
    if (e.kind == Element::Kind::ball)
        s = "ball, radius " + format_double(e.ball.radius) + ", centre z = " + format_double(e.ball.centre.z);
    else
        s = "lens, thickness " + format_double(e.lens.thickness) + ", curvatures " + format_double(e.lens.c1) +
            " and " + format_double(e.lens.c2) + ", semi-diameter " + format_double(e.lens.semi_diameter);
    return s + ", in a medium of index " + format_double(outside);
}

void put_profile(Json &obj, const Profile &profile)
{
    put_reals(obj, "n0", &profile.n0, 1);
    put_reals(obj, "coef", profile.coef.data(), profile.coef.size());
}

} // namespace grin
