// csv_line_reader.h -- the lines of a CSV file, one at a time, split into
// their comma-separated fields.
//
// What every CSV file read here shares: a UTF-8 byte-order mark before the
// first line (spreadsheets write one) and a '\r' before each line break
// are no part of the text; blanks (spaces and tabs) at either end of a
// line and of each field are dropped; a line that is then empty or starts
// with '#' is a comment, skipped.  No quoting: a field holds a number or a
// name.  The line and its fields are kept in strings reused from one line
// to the next, so a file of any length is read in the memory of its
// longest line.
#ifndef GRINPROBE_CSV_LINE_READER_H
#define GRINPROBE_CSV_LINE_READER_H

#include <istream>
#include <string>
#include <vector>

namespace grin {

// s without blanks at either end.
std::string trim_blanks(const std::string &s);

class CsvLineReader {
public:
    // `source` names the input in messages ("points.csv", "standard input").
    CsvLineReader(std::istream &in, std::string source);

    // Moves to the next line with content; false at the end of the input.
    // Throws ParseError ("points.csv: read error") when reading fails.
    bool next();

    long number() const { return number_; }                        // of the line, from 1
    const std::string &text() const { return text_; }              // the line, trimmed
    const std::vector<std::string> &fields() const { return fields_; } // each trimmed
    const std::string &source() const { return source_; }

private:
    std::istream &in_;
    std::string source_;
    long number_ = 0;
    std::string text_;
    std::vector<std::string> fields_;
};

} // namespace grin

#endif
