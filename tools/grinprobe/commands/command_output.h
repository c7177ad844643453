// command_output.h -- what the outputs of the commands share: the plug-in
// and the profile they ran with, named the same way in each.
#ifndef GRINPROBE_COMMAND_OUTPUT_H
#define GRINPROBE_COMMAND_OUTPUT_H

#include <ostream>
#include <string>

#include "element.h"
#include "json_output.h"
#include "plugin.h"
#include "profile.h"

namespace grin {

// Two aligned lines naming the plug-in and the profile, for text output.
void print_plugin_and_profile(const Plugin &plugin, const Profile &profile, std::ostream &out);

// "ball, radius 2, centre z = 2, in a medium of index 1": the element and
// the medium, for the text of focus and image and the image page's title.
std::string element_words(const Element &element, double outside_index);

// {"n0": ..., "coef": [...]}, added to obj.
void put_profile(Json &obj, const Profile &profile);

} // namespace grin

#endif
