// eval_rows.h -- eval's output made a block of points at a time: each
// point's row for people, CSV or JSON formatted straight into the block's
// text, and the block written whole.  So the output needs the memory of a
// block, whatever the number of points, and what is out ends with a whole
// row (or JSON object) even if the plug-in crashes in the next block.
//
// The bytes are those of the whole table written at once, except that text
// aligns its columns over the blocks written so far (a column widens from
// the block whose cell is wider than any before): one block, as the points
// of a person's file are, is aligned over all its rows.
#ifndef GRINPROBE_EVAL_ROWS_H
#define GRINPROBE_EVAL_ROWS_H

#include <array>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "evaluation.h"
#include "format.h"
#include "plugin.h"
#include "profile.h"
#include "table.h"

namespace grin {

class EvalRows {
public:
    EvalRows(const Plugin &plugin, const Profile &profile, Format format);

    // A point and what the plug-in gave there, the block's next row.
    void add(const std::array<double, 3> &point, const Evaluation &e);

    // The block's rows to out, the heading before the first block's, and
    // out flushed.
    void write_block(std::ostream &out);

    // What follows the last block: JSON's closing brackets.
    void finish(std::ostream &out);

private:
    void write_heading(std::ostream &out);

    const Plugin &plugin_;
    const Profile &profile_;
    Format format_;
    bool started_ = false; // the heading is out
    std::size_t rows_ = 0; // added in all, for JSON's commas
    std::string text_;     // CSV and JSON: the block's rows
    // Text: the block's cells (the column names first, in the first block),
    // kept from block to block for their strings' room; `used_` of them hold
    // this block's.
    std::vector<TableRow> cells_;
    std::size_t used_ = 0;
    std::vector<std::size_t> width_; // text: the columns' widths so far
};

} // namespace grin

#endif
