// table.h -- rows of text for people (aligned columns) and for programs (CSV).
#ifndef GRINPROBE_TABLE_H
#define GRINPROBE_TABLE_H

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace grin {

using TableRow = std::vector<std::string>;

enum class Align { left, right };

// Columns two spaces apart, each left-aligned unless `align` says right
// (for numbers); a left-aligned last column is not padded.  Widths count
// bytes, so the cells are ASCII.  For a table written a block of rows at a
// time, `width` holds the columns' widths over the blocks before and grows
// to this block's widest cells: a block lines up with the ones before it
// unless it holds a wider cell than any of theirs.
inline void print_aligned(const std::vector<TableRow> &rows, std::ostream &out, std::vector<std::size_t> &width,
                          const std::vector<Align> &align = {})
{
    for (const TableRow &row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (width.size() <= i)
                width.push_back(0);
            width[i] = std::max(width[i], row[i].size());
        }
    std::string line;
    for (const TableRow &row : rows) {
        line.clear();
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::size_t pad = width[i] - row[i].size();
            if (i)
                line += "  ";
            if (i < align.size() && align[i] == Align::right)
                line.append(pad, ' ') += row[i];
            else if (i + 1 < row.size())
                line.append(row[i]).append(pad, ' ');
            else
                line += row[i];
        }
        line += '\n';
        out << line;
    }
}

// A whole table: its columns as wide as its widest cells.
inline void print_aligned(const std::vector<TableRow> &rows, std::ostream &out,
                          const std::vector<Align> &align = {})
{
    std::vector<std::size_t> width;
    print_aligned(rows, out, width, align);
}

// One CSV field appended to out: quoted when it holds a comma, a quote or
// a line break (a quote doubled inside).
inline void append_csv_field(std::string &out, std::string_view s)
{
    const bool quoted = std::any_of(s.begin(), s.end(), [](char c) {
        return c == ',' || c == '"' || c == '\r' || c == '\n';
    });
    if (!quoted) {
        out += s;
        return;
    }
    out += '"';
    for (const char c : s) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

inline std::string csv_field(const std::string &s)
{
    std::string out;
    append_csv_field(out, s);
    return out;
}

inline void print_csv_row(const TableRow &row, std::ostream &out)
{
    for (std::size_t i = 0; i < row.size(); ++i)
        out << (i ? "," : "") << csv_field(row[i]);
    out << '\n';
}

} // namespace grin

#endif
