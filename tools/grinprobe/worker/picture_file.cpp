// picture_file.cpp -- the picture's path opened early, checked against the
// run's inputs, and written from what the worker sends.
#include "picture_file.h"
#include "error_report.h"

#include <cctype>
#include <utility>
#include <vector>

#include "command.h"
#include "escape.h"
#include "picture_output.h"

namespace grin {

namespace {

// An SVG from its "<svg" (or XML declaration) to its "</svg>", or a PNG
// from its signature to its IEND chunk and that chunk's CRC.
bool whole_document(const std::string &head, std::string tail)
{
    static const std::string png_signature("\x89PNG\r\n\x1a\n", 8), png_end("IEND\xae\x42\x60\x82", 8);
    // The PNG ends are compared exactly, before any trimming; a head shorter than 8 bytes cannot
    // match.
    if (head.compare(0, 8, png_signature) == 0)
        return tail.size() >= 8 && tail.compare(tail.size() - 8, 8, png_end) == 0;
    // Line ends after "</svg>" are allowed. The caller keeps 16 bytes of tail, so at most 10 bytes
    // of white space can follow the 6 of the tag. The cast is needed because isspace is undefined
    // for negative values.
    while (!tail.empty() && std::isspace(static_cast<unsigned char>(tail.back())))
        tail.pop_back();
    const bool svg_start = head.compare(0, 4, "<svg") == 0 || head.compare(0, 5, "<?xml") == 0;
    return svg_start && tail.size() >= 6 && tail.compare(tail.size() - 6, 6, "</svg>") == 0;
}

} // namespace

PictureFile::PictureFile(const Invocation &inv, std::unique_ptr<OutputFile> file)
    : command_(command_name(inv.command)), path_(picture_path(inv)), file_(std::move(file))
{
}

// A null result has two meanings, told apart by refused: ok when the command names no picture,
// otherwise the exit code to return. run_isolated calls this before it starts a worker, so a
// refused path costs no run.
std::unique_ptr<PictureFile> PictureFile::open(const Invocation &inv, std::ostream &err, ExitCode &refused)
{
    const std::string &path = picture_path(inv);
    refused = ExitCode::ok;
    if (path.empty())
        return nullptr;
    const std::string command = command_name(inv.command);
    std::unique_ptr<OutputFile> file;
    try {
        file = std::make_unique<OutputFile>(path);
    } catch (const OutputFileError &e) {
        report_error(err, command, "writing the picture", e.what());
        refused = ExitCode::failure;
        return nullptr;
    }
    // The comparison is made on the opened file, so it has to follow the opening. A clash with an
    // input is a usage error, while a path that cannot be opened is a failure.
    for (const InputFile &input : input_files(inv))
        if (file->is(input.path)) {
            report_error(err, command + " --svg", quoted(path) + " is " + input.what + "; give the picture another name");
            refused = ExitCode::usage;
            return nullptr;
        }
    if (const char *stream = file->standard_stream()) {
        report_error(err, command + " --svg",
                     quoted(path) + " is where " + stream + " goes, which the picture would replace; give the picture another name");
        refused = ExitCode::usage;
        return nullptr;
    }
    return std::unique_ptr<PictureFile>(new PictureFile(inv, std::move(file)));
}

// Takes the picture in pieces of any size. Only the byte count and the first and last 16 bytes are
// kept in memory, which is all finish needs to judge the whole.
void PictureFile::write(const std::string &bytes)
{
    if (!failure_.empty() || written_)
        return;
    size_ += bytes.size();
    if (head_.size() < 16)
        head_ += bytes.substr(0, 16 - head_.size());
    // Keeps the last 16 bytes of old tail and new piece together: 16 kept and 5 new make 21, so
    // the first 5 are cut. Both sizes are read before tail_ is assigned.
    tail_ = (tail_ + bytes).substr(tail_.size() + bytes.size() > 16 ? tail_.size() + bytes.size() - 16 : 0);
    try {
        file_->write(bytes.data(), bytes.size());
    } catch (const OutputFileError &e) {
        // The first failure is final: later pieces are ignored and finish returns before the
        // commit.
        failure_ = e.what();
    }
}

// Commits only when the count matches the declared one and both ends look like a whole document.
// If the worker ends before announcing the picture's end, this is not called and nothing is
// committed.
void PictureFile::finish(std::size_t declared)
{
    if (!failure_.empty() || written_)
        return;
    if (declared != size_) {
        failure_ = "the worker sent " + std::to_string(size_) + " bytes of the " + std::to_string(declared) +
                   " it announced; the file is left as it was";
        return;
    }
    if (!whole_document(head_, tail_)) {
        failure_ = "what the worker sent is not a whole SVG or PNG document; the file is left as it was";
        return;
    }
    try {
        file_->commit();
        // Set only after commit has returned, so a throw leaves failure_ set and written_ false,
        // and report never sees both.
        written_ = true;
    } catch (const OutputFileError &e) {
        failure_ = e.what();
    }
}

// Meant for after the worker has ended, when written_ and failure_ no longer change.
ExitCode PictureFile::report(Format format, std::ostream &out, std::ostream &err) const
{
    if (written_) {
        say_wrote(path_, format, out, err);
        return ExitCode::ok;
    }
    if (!failure_.empty()) {
        report_error(err, command_, "writing the picture", failure_);
        return ExitCode::failure;
    }
    return ExitCode::ok; // never sent: the command said why, or the worker's end does
}

} // namespace grin
