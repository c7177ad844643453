// version.h -- what `grinprobe --version` prints.
#ifndef GRINPROBE_VERSION_H
#define GRINPROBE_VERSION_H

#include <string>

namespace grin {

// What a bug report needs: version, compiler, target, floating-point flags.
std::string version_text();

} // namespace grin

#endif
