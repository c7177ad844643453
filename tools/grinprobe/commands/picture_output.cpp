// picture_output.cpp -- a picture drawn, then handed on or written here.
#include "picture_output.h"
#include "error_report.h"

#include <atomic>
#include <locale>
#include <sstream>

#include "escape.h"
#include "output_file.h"

namespace grin {

namespace {
// Draws a picture and gets it to its file by one of two routes. With a courier set, write_picture
// draws straight into its stream and close() tells whether that arrived; without one it draws into
// a string and writes the file here.
std::atomic<PictureCourier *> courier{nullptr};
}

void send_pictures_by(PictureCourier *c) { courier.store(c); }

void say_wrote(const std::string &path, Format format, std::ostream &out, std::ostream &err)
{
    (format == Format::text ? out : err) << "wrote " << printable(path) << '\n';
}

ExitCode write_picture(const std::string &command, const std::string &path, Format format,
                       const std::function<void(std::ostream &)> &draw, std::ostream &out, std::ostream &err)
{
    if (PictureCourier *c = courier.load()) {
        // The pointer is read once, so open() and close() reach the same courier even if another
        // is set meanwhile.
        draw(c->open());
        if (c->close())
            return ExitCode::ok; // the parent writes it, and says so
        report_error(err, command, "writing the picture", printable(path) + ": the workbench that writes it is gone");
        return ExitCode::failure;
    }
    // Drawn to memory first, so a draw that throws leaves the file untouched.
    std::ostringstream svg;
    svg.imbue(std::locale::classic());
    draw(svg);
    try {
        write_file_safely(path, svg.str());
    } catch (const OutputFileError &e) {
        report_error(err, command, "writing the picture", e.what());
        return ExitCode::failure;
    }
    say_wrote(path, format, out, err);
    return ExitCode::ok;
}

} // namespace grin
