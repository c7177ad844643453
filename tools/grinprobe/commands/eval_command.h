// eval_command.h -- the "eval" command: the index and n grad n at points.
#ifndef GRINPROBE_EVAL_COMMAND_H
#define GRINPROBE_EVAL_COMMAND_H

#include <array>
#include <ostream>
#include <vector>

#include "format.h"
#include "plugin.h"
#include "profile.h"

namespace grin {

// The index and n grad n at each point, in the given order.
void print_evaluations(const Plugin &plugin, const Profile &profile,
                       const std::vector<std::array<double, 3>> &points, Format format,
                       std::ostream &out);

} // namespace grin

#endif
