// output_file.h -- the one way the workbench writes a file.
#ifndef GRINPROBE_OUTPUT_FILE_H
#define GRINPROBE_OUTPUT_FILE_H

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

namespace grin {

// A file that could not be written: "PATH: REASON", the path printable().
struct OutputFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A file to be written, opened before its contents exist, the way careful
// tools write one:
//   - the path is opened as the shell's `>` would open it: the system
//     follows a link (with its protections: fs.protected_symlinks) and
//     refuses what `>` would refuse (a file the user may not write);
//   - a file that is not a regular one (a device, a FIFO) is written as it is;
//   - a regular file, or a new one, is written to a temporary file of a
//     unique name beside it, which takes the old file's permissions and
//     then replaces it in one rename at commit(); a reader sees the old file
//     or the new one, never half of one.
// No file the program did not create is touched: until commit() the target
// is as it was, and without it nothing is left behind.  Throws
// OutputFileError.
class OutputFile {
public:
    explicit OutputFile(const std::string &path);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    void write(const char *data, std::size_t size);
    void commit();

    // Whether `other` names the very file this one would replace (an input
    // of the run must not be overwritten by its output).
    bool is(const std::string &other) const;

    // "standard output" or "standard error" when that stream is this very
    // regular file, which commit() would replace under it (what it wrote
    // lost); null otherwise.
    const char *standard_stream() const;

    struct System;

private:
    std::unique_ptr<System> system_;
};

// OutputFile(path), its contents, commit().
void write_file_safely(const std::string &path, const std::string &contents);

// Removes what an unfinished OutputFile made (its temporary, a file made
// for it).  Safe in a signal handler; POSIX only, a no-op elsewhere.
void remove_unfinished_outputs();

} // namespace grin

#endif
