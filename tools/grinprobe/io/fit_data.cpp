// fit_data.cpp -- the header, then rows checked field by field.
#include "fit_data.h"

#include <cmath>
#include <utility>

#include "escape.h"
#include "parse.h"

namespace grin {

namespace {

// A field or a line between quotes in a message, whole up to 40 bytes.
std::string shown(std::string_view text) { return quoted(std::string(text), 40); }

} // namespace

// The header is read during construction, so layout() and has_weight() are settled before the
// first next(). A header of "n,r" sets n_ to 0 and r_ to 1 and leaves the other indices at -1,
// which means absent.
DataReader::DataReader(std::istream &in, std::string source) : lines_(in, std::move(source))
{
    if (!lines_.next())
        throw ParseError(lines_.source() + ": no header line naming the columns (r,n or x,y,z,n, and weight)");
    // Copied into strings of its own, because refuse() still names columns from it after later
    // lines have been read.
    names_.assign(lines_.fields().begin(), lines_.fields().end());
    const std::pair<const char *, int *> known[] = {{"r", &r_}, {"x", &x_}, {"y", &y_}, {"z", &z_},
                                                    {"n", &n_}, {"weight", &weight_}};
    for (std::size_t i = 0; i < names_.size(); ++i) {
        int *slot = nullptr;
        for (const auto &[name, index] : known)
            if (names_[i] == name)
                slot = index;
        if (!slot)
            throw ParseError(where() + "unknown column " + shown(names_[i]) +
                             " (the columns are r,n or x,y,z,n, and weight)");
        // An index still at -1 has not been seen yet, so "r,n,r" is refused at its third name.
        if (*slot >= 0)
            throw ParseError(where() + "column " + shown(names_[i]) + " named twice");
        *slot = static_cast<int>(i);
    }
    if (n_ < 0)
        throw ParseError(where() + "no column 'n' (the wanted index)");
    const bool any_xyz = x_ >= 0 || y_ >= 0 || z_ >= 0;
    if (r_ >= 0 && any_xyz)
        throw ParseError(where() + "both 'r' and point columns: give r,n or x,y,z,n");
    if (r_ < 0 && !any_xyz)
        throw ParseError(where() + "no column 'r' or 'x,y,z' (where each index is)");
    // Names the first one missing in x, y, z order: "x,n" reports 'y'.
    if (any_xyz && (x_ < 0 || y_ < 0 || z_ < 0))
        throw ParseError(where() + "no column '" + std::string(x_ < 0 ? "x" : y_ < 0 ? "y" : "z") +
                         "' (points need x, y and z)");
    layout_ = r_ >= 0 ? DataLayout::radial : DataLayout::points;
}

// The number is that of the line last read, so a message is right only while that line is the one
// being checked.
std::string DataReader::where() const { return lines_.source() + ":" + std::to_string(lines_.number()) + ": "; }

// Out of the way of the rows that read well.
[[noreturn]] void DataReader::refuse(int column, const std::string &why) const
{
    // The column indexes names_, so it must be one the header has, never -1.
    throw ParseError(where() + names_[column] + ": " + why);
}

double DataReader::value(int column) const
{
    // Unchecked indexing: next() compares the field count with the header's before it calls this.
    const std::string_view field = lines_.fields()[column];
    double v = 0;
    try {
        v = parse_number(field);
    } catch (const ParseError &e) {
        // Rethrown so that the parser's reason gains the source, line and column.
        refuse(column, e.what());
    }
    if (!std::isfinite(v))
        refuse(column, "expected a finite number, found " + shown(field));
    return v;
}

bool DataReader::next(DataRow &row)
{
    if (!lines_.next())
        return false;
    const std::vector<std::string_view> &fields = lines_.fields();
    // Has to come before any value(), whose column indices hold only for a row as long as the
    // header.
    if (fields.size() != names_.size())
        throw ParseError(where() + "expected " + std::to_string(names_.size()) + " fields (" +
                         std::to_string(names_.size()) + " columns in the header), found " +
                         std::to_string(fields.size()) + " in " + shown(lines_.text()));
    row.line = lines_.number();
    row.n = value(n_);
    row.weight = weight_ >= 0 ? value(weight_) : 1;
    // Without a weight column the weight is 1, so this branch cannot be taken with weight_ at -1.
    if (row.weight < 0)
        refuse(weight_, "expected a weight of 0 or more, found " + shown(fields[weight_]));
    if (layout_ == DataLayout::radial) {
        row.r = value(r_);
        if (row.r < 0)
            refuse(r_, "expected a distance of 0 or more, found " + shown(fields[r_]));
    } else {
        // Braces evaluate left to right, so the first bad coordinate is the one reported. The
        // row's r keeps whatever the caller had in it.
        row.xyz = {value(x_), value(y_), value(z_)};
    }
    return true;
}

} // namespace grin
