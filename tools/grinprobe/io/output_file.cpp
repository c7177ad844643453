// output_file.cpp -- a file opened as the shell would open it, and written
// in place only where that is safe: a device or FIFO as it is, a regular
// file through a unique temporary beside it and one rename.  The standard
// library has no exclusive create, permission copy or rename-over on both
// systems, so this speaks POSIX (output_file_posix.cpp) and Win32
// (output_file_win32.cpp) directly; here, what the two share.
#include "output_file.h"
#include "output_file_fail.h"

#include "escape.h"

namespace grin {

namespace output_file_detail {

// "PATH: REASON", or "PATH (link to TARGET): REASON" when the file is
// another than the path names.
[[noreturn]] void fail(const std::string &path, const std::string &target, const std::string &reason)
{
    std::string where = printable(path);
    if (!target.empty() && target != path)
        where += " (link to " + printable(target) + ")";
    throw OutputFileError(where + ": " + reason);
}

} // namespace output_file_detail

void write_file_safely(const std::string &path, const std::string &contents)
{
    OutputFile file(path);
    file.write(contents.data(), contents.size());
    file.commit();
}

} // namespace grin
