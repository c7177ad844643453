// csv_line_reader.cpp -- a line's mark, '\r' and blanks off, then its fields.
#include "csv_line_reader.h"

#include <utility>

#include "parse.h"

namespace grin {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Moves [begin, end) of s in past the blanks at either end.
void trim_bounds(const std::string &s, std::size_t &begin, std::size_t &end)
{
    while (begin < end && is_blank(s[begin]))
        ++begin;
    while (end > begin && is_blank(s[end - 1]))
        --end;
}

// The comma-separated fields of text, trimmed, into the strings of `fields`.
void split_fields(const std::string &text, std::vector<std::string> &fields)
{
    std::size_t count = 0, start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        std::size_t begin = start, end = comma == std::string::npos ? text.size() : comma;
        trim_bounds(text, begin, end);
        if (fields.size() <= count)
            fields.emplace_back();
        fields[count++].assign(text, begin, end - begin);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    fields.resize(count);
}

} // namespace

std::string trim_blanks(const std::string &s)
{
    std::size_t begin = 0, end = s.size();
    trim_bounds(s, begin, end);
    return s.substr(begin, end - begin);
}

CsvLineReader::CsvLineReader(std::istream &in, std::string source) : in_(in), source_(std::move(source)) {}

bool CsvLineReader::next()
{
    while (std::getline(in_, text_)) {
        if (++number_ == 1 && text_.compare(0, 3, "\xEF\xBB\xBF") == 0)
            text_.erase(0, 3);
        std::size_t begin = 0, end = text_.size();
        if (end > 0 && text_[end - 1] == '\r')
            --end;
        trim_bounds(text_, begin, end);
        text_.erase(end).erase(0, begin);
        if (!text_.empty() && text_[0] != '#') {
            split_fields(text_, fields_);
            return true;
        }
    }
    if (in_.bad())
        throw ParseError(source_ + ": read error");
    return false;
}

} // namespace grin
