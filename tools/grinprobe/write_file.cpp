// write_file.cpp -- write beside, then rename over.
#include "write_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "escape.h"

namespace grin {

bool write_file_replacing(const std::string &path, const std::function<void(std::ostream &)> &write,
                          std::string &why)
{
    const std::string temporary = path + ".tmp";
    {
        // Cleared so that an old error is not reported as the reason; if the stream leaves it 0, a
        // general text is used.
        errno = 0;
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) {
            why = "cannot create " + quoted(temporary) + ": " + (errno ? std::strerror(errno) : "cannot be opened");
            return false;
        }
        write(file);
        // Pushes buffered bytes out, so that a full disk shows in the test below and not after the
        // rename.
        file.flush();
        if (!file) {
            why = "writing " + quoted(temporary) + " failed";
            // Windows does not delete a file that is still open this way, so it is closed before
            // the removal.
            file.close();
            std::remove(temporary.c_str());
            return false;
        }
        file.close();
        if (file.fail()) {
            why = "closing " + quoted(temporary) + " failed";
            std::remove(temporary.c_str());
            return false;
        }
    }
    std::error_code ec;
    // Reached only with the temporary complete and closed; an existing file at path is replaced in
    // this one step.
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        why = "renaming " + quoted(temporary) + " to " + quoted(path) + ": " + ec.message();
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace grin
