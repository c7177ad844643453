// fit_data.cpp -- the header, then rows checked field by field.
#include "fit_data.h"

#include <cmath>
#include <utility>

#include "escape.h"
#include "parse.h"

namespace grin {

namespace {

// The bounds of s[begin, end) without blanks at either end.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

void trim_bounds(const std::string &s, std::size_t &begin, std::size_t &end)
{
    while (begin < end && is_blank(s[begin]))
        ++begin;
    while (end > begin && is_blank(s[end - 1]))
        --end;
}

// The comma-separated fields of text, trimmed.  The strings of `fields`
// are reused, so a long file costs no allocation per line.
void split(const std::string &text, std::vector<std::string> &fields)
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

// Fields are shown whole up to this many bytes.
constexpr std::size_t shown = 40;

// The next line with content into `content`, '\r' and blanks taken off;
// false at the end.
bool content_line(std::istream &in, long &line, std::string &content)
{
    while (std::getline(in, content)) {
        // Spreadsheets start their UTF-8 files with a byte order mark.
        if (++line == 1 && content.compare(0, 3, "\xEF\xBB\xBF") == 0)
            content.erase(0, 3);
        std::size_t begin = 0, end = content.size();
        if (end > 0 && content[end - 1] == '\r')
            --end;
        trim_bounds(content, begin, end);
        content.erase(end).erase(0, begin);
        if (!content.empty() && content[0] != '#')
            return true;
    }
    return false;
}

} // namespace

DataReader::DataReader(std::istream &in, std::string source) : in_(in), source_(std::move(source))
{
    std::string header;
    if (!content_line(in_, line_, header)) {
        if (in_.bad())
            throw ParseError(source_ + ": read error");
        throw ParseError(source_ + ": no header line naming the columns (r,n or x,y,z,n, and weight)");
    }
    split(header, names_);
    const std::pair<const char *, int *> known[] = {{"r", &r_}, {"x", &x_}, {"y", &y_}, {"z", &z_},
                                                    {"n", &n_}, {"weight", &weight_}};
    for (std::size_t i = 0; i < names_.size(); ++i) {
        int *slot = nullptr;
        for (const auto &[name, index] : known)
            if (names_[i] == name)
                slot = index;
        if (!slot)
            throw ParseError(where() + "unknown column " + quoted(names_[i], shown) +
                             " (the columns are r,n or x,y,z,n, and weight)");
        if (*slot >= 0)
            throw ParseError(where() + "column " + quoted(names_[i], shown) + " named twice");
        *slot = static_cast<int>(i);
    }
    if (n_ < 0)
        throw ParseError(where() + "no column 'n' (the wanted index)");
    const bool any_xyz = x_ >= 0 || y_ >= 0 || z_ >= 0;
    if (r_ >= 0 && any_xyz)
        throw ParseError(where() + "both 'r' and point columns: give r,n or x,y,z,n");
    if (r_ < 0 && !any_xyz)
        throw ParseError(where() + "no column 'r' or 'x,y,z' (where each index is)");
    if (any_xyz && (x_ < 0 || y_ < 0 || z_ < 0))
        throw ParseError(where() + "no column '" + std::string(x_ < 0 ? "x" : y_ < 0 ? "y" : "z") +
                         "' (points need x, y and z)");
    layout_ = r_ >= 0 ? DataLayout::radial : DataLayout::points;
}

std::string DataReader::where() const { return source_ + ":" + std::to_string(line_) + ": "; }

bool DataReader::next(DataRow &row)
{
    std::string &content = line_text_;
    if (!content_line(in_, line_, content)) {
        if (in_.bad())
            throw ParseError(source_ + ": read error");
        return false;
    }
    std::vector<std::string> &fields = fields_;
    split(content, fields);
    if (fields.size() != names_.size())
        throw ParseError(where() + "expected " + std::to_string(names_.size()) + " fields (" +
                         std::to_string(names_.size()) + " columns in the header), found " +
                         std::to_string(fields.size()) + " in " + quoted(content, shown));
    const auto value = [&](int column) {
        double v = 0;
        try {
            v = parse_number(fields[column]);
        } catch (const ParseError &e) {
            throw ParseError(where() + names_[column] + ": " + e.what());
        }
        if (!std::isfinite(v))
            throw ParseError(where() + names_[column] + ": expected a finite number, found " +
                             quoted(fields[column], shown));
        return v;
    };
    row.line = line_;
    row.n = value(n_);
    row.weight = weight_ >= 0 ? value(weight_) : 1;
    if (row.weight < 0)
        throw ParseError(where() + "weight: expected a weight of 0 or more, found " + quoted(fields[weight_], shown));
    if (layout_ == DataLayout::radial) {
        row.r = value(r_);
        if (row.r < 0)
            throw ParseError(where() + "r: expected a distance of 0 or more, found " + quoted(fields[r_], shown));
    } else {
        row.xyz = {value(x_), value(y_), value(z_)};
    }
    return true;
}

} // namespace grin
