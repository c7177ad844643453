// fit_data.h -- wanted indices from a CSV file with named columns.
//
// The first line that is neither blank nor a '#' comment names the
// columns, in any order: r and n (the index against the distance from the
// profile's centre) or x, y, z and n (the index at points), with an
// optional weight (1 when absent).  Then one row of numbers a line; the
// lines are read by CsvLineReader (blank and '#' lines skipped anywhere,
// and a UTF-8 byte-order mark).  The reader gives one row at a time, so a
// file of any length is read in the memory of one line.
#ifndef GRINPROBE_FIT_DATA_H
#define GRINPROBE_FIT_DATA_H

#include <array>
#include <istream>
#include <string>
#include <vector>

#include "csv_line_reader.h"

namespace grin {

enum class DataLayout { radial, points };

struct DataRow {
    double r = 0;                    // radial layout: the distance from the centre, >= 0
    std::array<double, 3> xyz{};     // points layout: the point
    double n = 0;                    // the wanted index
    double weight = 1;               // >= 0
    long line = 0;                   // in the file, from 1
};

class DataReader {
public:
    // Reads the header; throws ParseError ("data.csv:1: unknown column
    // 'q'", "no column 'n'") naming `source`.
    DataReader(std::istream &in, std::string source);

    DataLayout layout() const { return layout_; }
    bool has_weight() const { return weight_ >= 0; }

    // The next row; false at the end of the file.  Throws ParseError naming
    // the line and the column for a wrong field count, a field that is not
    // a finite number, r < 0 or a negative weight.
    bool next(DataRow &row);

private:
    std::string where() const;
    // The number in a column of this row: finite, or ParseError.
    double value(int column) const;
    [[noreturn]] void refuse(int column, const std::string &why) const;

    CsvLineReader lines_;
    DataLayout layout_ = DataLayout::radial;
    std::vector<std::string> names_;
    // Field index of each column, -1 when absent.
    int r_ = -1, x_ = -1, y_ = -1, z_ = -1, n_ = -1, weight_ = -1;
};

} // namespace grin

#endif
