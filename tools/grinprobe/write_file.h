// write_file.h -- a file written whole or not at all.
#ifndef GRINPROBE_WRITE_FILE_H
#define GRINPROBE_WRITE_FILE_H

#include <functional>
#include <ostream>
#include <string>

namespace grin {

// Writes through `write` to a temporary beside `path`, then renames it into
// place, so that a failed write leaves no half a file behind and never
// replaces a good one.  False, with the reason in `why`, when it failed.
bool write_file_replacing(const std::string &path, const std::function<void(std::ostream &)> &write,
                          std::string &why);

} // namespace grin

#endif
