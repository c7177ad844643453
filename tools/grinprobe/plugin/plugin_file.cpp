// plugin_file.cpp -- the path's type, links followed.
#include "plugin_file.h"

#include <filesystem>
#include <system_error>

namespace grin {

std::string plugin_file_problem(const std::string &path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A status that cannot be read, as under a folder without search permission, also gives "":
    // only a type actually seen to be wrong is named.
    if (error || status.type() == fs::file_type::regular || status.type() == fs::file_type::not_found)
        return "";
    // Kept for a type without a case below, so from here on the answer is never empty.
    const char *what = "is not a file";
    switch (status.type()) {
    case fs::file_type::directory: what = "is a folder"; break;
    case fs::file_type::fifo: what = "is a FIFO (a named pipe)"; break;
    case fs::file_type::character:
    case fs::file_type::block: what = "is a device"; break;
    case fs::file_type::socket: what = "is a socket"; break;
    default: break;
    }
    return std::string(what) + ", not a regular file";
}

} // namespace grin
