// command_output.h -- what the outputs of the commands share: the plug-in
// and the profile they ran with, named the same way in each.
#ifndef GRINPROBE_COMMAND_OUTPUT_H
#define GRINPROBE_COMMAND_OUTPUT_H

#include <ostream>

#include "json_output.h"
#include "plugin.h"
#include "profile.h"

namespace grin {

// Two aligned lines naming the plug-in and the profile, for text output.
void print_plugin_and_profile(const Plugin &plugin, const Profile &profile, std::ostream &out);

// {"n0": ..., "coef": [...]}, added to obj.
void put_profile(Json &obj, const Profile &profile);

} // namespace grin

#endif
