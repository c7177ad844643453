// csv_line_reader.cpp -- lines found in a buffer of the input; a line's
// mark, '\r' and blanks off, then its fields.
#include "csv_line_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "parse.h"

namespace grin {

namespace {

// The buffer's least size, and the room kept free after its unread bytes.
constexpr std::size_t piece = 1 << 16;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The comma-separated fields of text, trimmed, as views into it.  Each is
// assigned in place: a view pushed by reference would go through memory
// as two halves read back as one, which the processor cannot forward.
void split_fields(std::string_view text, std::vector<std::string_view> &fields)
{
    std::size_t count = 0;
    for (;;) {
        const std::size_t comma = text.find(',');
        if (count == fields.size())
            fields.emplace_back();
        fields[count++] = trim_blanks(text.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    fields.resize(count);
}

} // namespace

std::string_view trim_blanks(std::string_view s)
{
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

CsvLineReader::CsvLineReader(std::istream &in, std::string source) : in_(in), source_(std::move(source)) {}

// The unread bytes moved to the front, then what the stream can give
// without waiting after them: a file's rest, read straight into the
// buffer, or what a pipe holds.  With nothing at hand, it waits for one
// byte (or the end) and takes what then came, so that a pipe's lines are
// read as they arrive.  A stream that can say neither gives a byte at a
// time.
bool CsvLineReader::fill()
{
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        scanned_ -= begin_;
        begin_ = 0;
    }
    if (buffer_.size() - end_ < piece / 2)
        buffer_.resize(std::max(piece, 2 * buffer_.size()));
    char *const to = buffer_.data() + end_;
    const auto room = static_cast<std::streamsize>(buffer_.size() - end_);
    std::streamsize got = in_.readsome(to, room);
    if (got == 0 && in_.peek() != std::istream::traits_type::eof()) {
        got = in_.readsome(to, room);
        if (got == 0) {
            in_.read(to, 1);
            got = in_.gcount();
        }
    }
    if (in_.bad())
        throw ParseError(source_ + ": read error");
    end_ += static_cast<std::size_t>(got);
    return got > 0;
}

void CsvLineReader::too_long() const
{
    throw ParseError(source_ + ": line " + std::to_string(number_ + 1) + " is longer than 1 MiB");
}

bool CsvLineReader::next_line(std::string_view &line)
{
    for (;;) {
        // [begin_, scanned_) has no line break: each byte is looked at once.
        const void *const found =
            scanned_ < end_ ? std::memchr(buffer_.data() + scanned_, '\n', end_ - scanned_) : nullptr;
        if (found) {
            const auto at = static_cast<std::size_t>(static_cast<const char *>(found) - buffer_.data());
            if (at - begin_ > longest_line)
                too_long();
            line = std::string_view(buffer_.data() + begin_, at - begin_);
            begin_ = scanned_ = at + 1;
            return true;
        }
        scanned_ = end_;
        if (scanned_ - begin_ > longest_line)
            too_long();
        if (!fill()) {
            if (begin_ == end_)
                return false;
            // The last line, without a break after it.
            line = std::string_view(buffer_.data() + begin_, end_ - begin_);
            begin_ = scanned_ = end_;
            return true;
        }
    }
}

bool CsvLineReader::next()
{
    std::string_view line;
    while (next_line(line)) {
        if (++number_ == 1 && line.substr(0, 3) == "\xEF\xBB\xBF")
            line.remove_prefix(3);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = trim_blanks(line);
        if (!line.empty() && line.front() != '#') {
            text_ = line;
            split_fields(line, fields_);
            return true;
        }
    }
    return false;
}

} // namespace grin
