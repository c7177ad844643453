// module_format.h -- what kind of module a file holds, from its header, for
// a load that failed: a loader says "No such file or directory" (glibc, of
// an ELF file for another machine) or "not a valid Win32 application" where
// the plain reason is the file's architecture.
#ifndef GRINPROBE_MODULE_FORMAT_H
#define GRINPROBE_MODULE_FORMAT_H

#include <string>

namespace grin {

// "is a Windows DLL for 32-bit x86; this grinprobe is a 64-bit x86-64
// program and loads x86-64 ELF shared libraries", when the file is a module
// this program cannot load; "" when it is one of ours or no module at all.
std::string foreign_module_problem(const std::string &path);

} // namespace grin

#endif
