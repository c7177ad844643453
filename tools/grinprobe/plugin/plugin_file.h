// plugin_file.h -- what a plug-in's path must name before any loader sees
// it: a regular file.  A FIFO would have the loader wait for a writer (a
// hang, or for ever without a timeout), a device or a folder is no module.
#ifndef GRINPROBE_PLUGIN_FILE_H
#define GRINPROBE_PLUGIN_FILE_H

#include <string>

namespace grin {

// "" for a regular file, links followed, and for a path that names
// nothing (the loader's own words say so); else why not, as "is a FIFO (a
// named pipe), not a regular file".
std::string plugin_file_problem(const std::string &path);

} // namespace grin

#endif
