// info_command.h -- the "info" command: what the plug-in is.
#ifndef GRINPROBE_INFO_COMMAND_H
#define GRINPROBE_INFO_COMMAND_H

#include <ostream>

#include "format.h"
#include "plugin.h"

namespace grin {

// The path, the evaluator's name and the type tag.
void print_info(const Plugin &plugin, Format format, std::ostream &out);

} // namespace grin

#endif
