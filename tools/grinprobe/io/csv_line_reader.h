// csv_line_reader.h -- the lines of a CSV file, one at a time, split into
// their comma-separated fields.
//
// What every CSV file read here shares: a UTF-8 byte-order mark before the
// first line (spreadsheets write one) and a '\r' before each line break
// are no part of the text; blanks (spaces and tabs) at either end of a
// line and of each field are dropped; a line that is then empty or starts
// with '#' is a comment, skipped.  No quoting: a field holds a number or a
// name.  The input is taken in pieces as the stream has them at hand, and
// the line and its fields are views into that buffer, so a line costs no
// allocation, a file of any length is read in the memory of its longest
// line, and a pipe's lines are read as they arrive.  A line is at most
// longest_line bytes (/dev/zero is one endless line): past that, an error.
#ifndef GRINPROBE_CSV_LINE_READER_H
#define GRINPROBE_CSV_LINE_READER_H

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace grin {

// s without blanks at either end.
std::string_view trim_blanks(std::string_view s);

// The longest line any reader takes, 1 MiB, without its line break.
constexpr std::size_t longest_line = std::size_t(1) << 20;

class CsvLineReader {
public:
    // `source` names the input in messages ("points.csv", "standard input").
    CsvLineReader(std::istream &in, std::string source);

    // Moves to the next line with content; false at the end of the input.
    // Throws ParseError ("points.csv: read error") when reading fails, and
    // ("points.csv: line 3 is longer than 1 MiB") past longest_line.
    // The views below hold until the next call.
    bool next();

    long number() const { return number_; }                                  // of the line, from 1
    std::string_view text() const { return text_; }                          // the line, trimmed
    const std::vector<std::string_view> &fields() const { return fields_; }  // each trimmed
    const std::string &source() const { return source_; }

private:
    bool next_line(std::string_view &line); // the next line as it stands, without its '\n'
    bool fill();                            // more of the input after what is unread
    [[noreturn]] void too_long() const;     // the line being read is past longest_line

    std::istream &in_;
    std::string source_;
    long number_ = 0;
    std::vector<char> buffer_;
    std::size_t begin_ = 0, end_ = 0; // the unread bytes of buffer_
    std::size_t scanned_ = 0;         // [begin_, scanned_) searched for '\n' already
    std::string_view text_;
    std::vector<std::string_view> fields_;
};

} // namespace grin

#endif
