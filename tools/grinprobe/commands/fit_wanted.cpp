// fit_wanted.cpp -- a data file read once into blocks of numbers, and the
// first pass over what is wanted.
#include "fit_wanted.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "escape.h"
#include "parse.h"

namespace grin {

namespace {

// Rows a block: at most 5 doubles each, 640 KiB.
constexpr std::size_t block_rows = 1 << 14;

} // namespace

// The centre is at 1 / k, hence the need for a non-zero k. It is set before the body runs because
// the distances surveyed there are measured from it.
WantedIndices::WantedIndices(const FitSettings &settings) : settings_(settings), zc_(1 / settings.k)
{
    if (settings_.data_path.empty())
        each([&](const WantedIndex &w) { add_to_survey(w.r, w.weight); });
    else
        read_data(); // surveys each row as it keeps it
}

void WantedIndices::add_to_survey(double r, double weight)
{
    ++survey_.rows;
    // Written as a negation so that a NaN weight is left out too, not just zero and negative ones.
    if (!(weight > 0))
        return;
    ++survey_.used;
    survey_.r_min = std::min(survey_.r_min, r);
    survey_.r_max = std::max(survey_.r_max, r);
}

void WantedIndices::read_data()
{
    // Cleared first so that an old error is not reported; a failed open that leaves errno at 0
    // gets the general wording.
    errno = 0;
    std::ifstream file(settings_.data_path, std::ios::binary);
    if (!file)
        throw ParseError("--data: cannot open " + quoted(settings_.data_path) + ": " +
                         (errno ? std::strerror(errno) : "cannot be read"));
    DataReader reader(file, printable(settings_.data_path));
    layout_ = reader.layout();
    weighted_ = reader.has_weight();
    // Two to five numbers a row, for example 4 + 1 = 5 for weighted x, y, z, n. keep() needs this
    // set before the first row.
    stride_ = (layout_ == DataLayout::radial ? 2 : 4) + (weighted_ ? 1 : 0);
    for (DataRow row; reader.next(row);)
        keep(row);
}

void WantedIndices::keep(const DataRow &row)
{
    // The limit is a whole number of rows, so the equality is met exactly and no row straddles two
    // blocks, which each() relies on.
    if (blocks_.empty() || blocks_.back().size() == block_rows * stride_) {
        blocks_.emplace_back();
        blocks_.back().reserve(block_rows * stride_);
    }
    std::vector<double> &block = blocks_.back();
    if (layout_ == DataLayout::radial) {
        block.push_back(row.r);
        block.push_back(row.n);
        add_to_survey(row.r, row.weight);
    } else {
        block.insert(block.end(), {row.xyz[0], row.xyz[1], row.xyz[2], row.n});
        add_to_survey(distance_from_centre(row.xyz, zc_), row.weight);
    }
    if (weighted_)
        block.push_back(row.weight);
}

} // namespace grin
