// command_output.cpp -- the plug-in and the profile, for every command's output.
#include "command_output.h"

#include <string>

#include "format.h"
#include "table.h"

namespace grin {

// Both rows go to print_aligned in one call, so that the two values start in the same column.
void print_plugin_and_profile(const Plugin &plugin, const Profile &profile, std::ostream &out)
{
    print_aligned({{"plug-in", plugin.path() + " (" + plugin.evaluator_name() + ")"},
                   {"profile", "n0 " + format_double(profile.n0) + ", coef " + coef_text(profile.coef)}},
                  out);
}

// Adds to obj and leaves its other keys alone. n0 is passed by address as a run of one number, so
// it takes the same route as the coefficients.
void put_profile(Json &obj, const Profile &profile)
{
    put_reals(obj, "n0", &profile.n0, 1);
    put_reals(obj, "coef", profile.coef.data(), profile.coef.size());
}

} // namespace grin
