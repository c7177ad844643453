// picture_output.h -- the one way a command's picture leaves it: drawn into
// a stream, written whole as its file, then "wrote FILE" said.
//
// In a worker process the picture goes to the parent, which opened the file
// before the plug-in was loaded, writes it and says "wrote FILE" itself
// (worker.h); so a plug-in's chdir() cannot move it, and a killed worker
// leaves no half-written temporary.  Without a courier, as in the unit
// tests, the file is written here.
#ifndef GRINPROBE_PICTURE_OUTPUT_H
#define GRINPROBE_PICTURE_OUTPUT_H

#include <functional>
#include <ostream>
#include <string>

#include "exit_code.h"
#include "format.h"

namespace grin {

// Carries a picture's bytes to whoever writes the file.
class PictureCourier {
public:
    virtual ~PictureCourier() = default;
    virtual std::ostream &open() = 0; // the picture's bytes go here
    virtual bool close() = 0;         // it is whole; false if it could not be delivered
};

// The courier from now on; null: the file is written in this process.
void send_pictures_by(PictureCourier *courier);

// Draws the picture into the file at path, and says "wrote PATH" (on out
// for text, on err for csv and json, which a program reads).  Returns ok,
// or failure after "grinprobe: error: COMMAND: writing the picture: ..." on err.
ExitCode write_picture(const std::string &command, const std::string &path, Format format,
                       const std::function<void(std::ostream &)> &draw, std::ostream &out, std::ostream &err);

// "wrote PATH", where write_picture says it.
void say_wrote(const std::string &path, Format format, std::ostream &out, std::ostream &err);

} // namespace grin

#endif
