// picture_file.h -- the parent's side of a command's picture: the file
// opened before the plug-in is loaded (a chdir() of the plug-in's cannot
// move it, and a file the shell's `>` would refuse is refused before any
// work), the run's own inputs refused as its target, and the bytes the
// worker sends written and then committed whole.
#ifndef GRINPROBE_PICTURE_FILE_H
#define GRINPROBE_PICTURE_FILE_H

#include <memory>
#include <ostream>
#include <string>

#include "exit_code.h"
#include "invocation.h"
#include "output_file.h"

namespace grin {

class PictureFile {
public:
    // The picture the command line asks for, opened; null for none, or when
    // it is refused (then `refused` is the exit code, after a message on err).
    static std::unique_ptr<PictureFile> open(const Invocation &inv, std::ostream &err, ExitCode &refused);

    void write(const std::string &bytes);
    // The worker says it sent `declared` bytes: if it did, and they are a
    // whole SVG or PNG document, the file is replaced now.
    void finish(std::size_t declared);
    // After the worker: "wrote FILE", or why not, on out or err; the exit
    // code the picture leaves (failure if it was not written).
    ExitCode report(Format format, std::ostream &out, std::ostream &err) const;

private:
    PictureFile(const Invocation &inv, std::unique_ptr<OutputFile> file);

    std::string command_, path_;
    std::unique_ptr<OutputFile> file_;
    std::size_t size_ = 0;    // bytes written so far
    std::string head_, tail_; // the first and the last 16 of them
    bool written_ = false;
    std::string failure_; // why it could not be written
};

} // namespace grin

#endif
