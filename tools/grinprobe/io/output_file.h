// output_file.h -- the one way the workbench writes a file.
#ifndef GRINPROBE_OUTPUT_FILE_H
#define GRINPROBE_OUTPUT_FILE_H

#include <stdexcept>
#include <string>

namespace grin {

// A file that could not be written: "PATH: REASON", the path printable().
struct OutputFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes contents to path the way careful tools do:
//   - a symbolic link is followed (a chain too), and its target written;
//   - a file that is not a regular one (a device, a FIFO) is written as it is;
//   - a regular file, or a new one, is written to a temporary file of a
//     unique name in the same folder, which takes the old file's permissions
//     and then replaces it in one rename; a reader sees the old file or the
//     new one, never half of one.
// No file the program did not create is touched: on failure the target is
// as it was and the temporary is gone.  Throws OutputFileError.
void write_file_safely(const std::string &path, const std::string &contents);

} // namespace grin

#endif
