// commands.h -- the "info" and "eval" commands, on a loaded plug-in.
#ifndef GRINPROBE_COMMANDS_H
#define GRINPROBE_COMMANDS_H

#include <array>
#include <ostream>
#include <vector>

#include "format.h"
#include "plugin.h"
#include "profile.h"

namespace grin {

// The path, the evaluator's name and the type tag.
void print_info(const Plugin &plugin, Format format, std::ostream &out);

// The index and n grad n at each point, in the given order.
void print_evaluations(const Plugin &plugin, const Profile &profile,
                       const std::vector<std::array<double, 3>> &points, Format format,
                       std::ostream &out);

} // namespace grin

#endif
