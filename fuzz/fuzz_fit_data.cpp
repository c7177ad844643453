// fuzz_fit_data -- the fit's data reader on arbitrary bytes, and the fit
// of whatever it reads.
//
// Every input gives rows or a ParseError with a message; any other
// exception, a crash, a hang or undefined behaviour is a failure.  Rows are
// never more than lines, come with rising line numbers, hold finite values,
// r >= 0 and weights >= 0, and written back out exactly read back as the
// same rows.  The fit of the rows, with the terms the first byte holds,
// keeps the held terms exactly.
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fit.h"
#include "fit_data.h"
#include "fuzz_support.h"
#include "parse.h"

namespace {

const char target[] = "fuzz_fit_data";

std::vector<grin::DataRow> read_all(const std::string &text, grin::DataLayout &layout)
{
    std::istringstream in(text);
    grin::DataReader reader(in, "fuzz.csv");
    layout = reader.layout();
    std::vector<grin::DataRow> rows;
    grin::DataRow row;
    while (reader.next(row))
        rows.push_back(row);
    return rows;
}

void check_rows(const std::vector<grin::DataRow> &rows, grin::DataLayout layout, const std::string &text)
{
    using fuzz_support::fail;
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (rows.size() >= lines)
        fail(target, std::to_string(rows.size()) + " rows and a header from " + std::to_string(lines) + " lines",
             text);
    long previous = 0;
    for (const grin::DataRow &row : rows) {
        if (row.line <= previous)
            fail(target, "line numbers do not rise", text);
        previous = row.line;
        const bool finite = std::isfinite(row.n) && std::isfinite(row.weight) && std::isfinite(row.r) &&
                            std::isfinite(row.xyz[0]) && std::isfinite(row.xyz[1]) && std::isfinite(row.xyz[2]);
        if (!finite || row.r < 0 || row.weight < 0)
            fail(target, "a row with a value it should have refused", text);
        if (layout == grin::DataLayout::points && row.r != 0)
            fail(target, "a point row with an r", text);
    }
}

void check_round_trip(const std::vector<grin::DataRow> &rows, grin::DataLayout layout, const std::string &text)
{
    using fuzz_support::exact;
    std::string written = layout == grin::DataLayout::radial ? "r,n,weight\n" : "x,y,z,n,weight\n";
    for (const grin::DataRow &row : rows)
        written += (layout == grin::DataLayout::radial
                        ? exact(row.r)
                        : exact(row.xyz[0]) + "," + exact(row.xyz[1]) + "," + exact(row.xyz[2])) +
                   "," + exact(row.n) + "," + exact(row.weight) + "\n";
    grin::DataLayout again_layout;
    const std::vector<grin::DataRow> again = read_all(written, again_layout);
    if (again.size() != rows.size() || again_layout != layout)
        fuzz_support::fail(target, "written out and read back, the rows changed", text);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const grin::DataRow &a = rows[i], &b = again[i];
        if (!fuzz_support::same(a.r, b.r) || !fuzz_support::same(a.n, b.n) ||
            !fuzz_support::same(a.weight, b.weight) || !fuzz_support::same(a.xyz[0], b.xyz[0]) ||
            !fuzz_support::same(a.xyz[1], b.xyz[1]) || !fuzz_support::same(a.xyz[2], b.xyz[2]))
            fuzz_support::fail(target, "row " + std::to_string(i + 1) + " changed when read back", text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // Bits 0-4 of the first byte hold n0, a1, ... a4 at 0.5.
    grin::HeldTerms held;
    for (int j = 0; j < grin::term_count; ++j) {
        held.held[j] = (data[0] >> j) & 1;
        held.value[j] = 0.5;
    }
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    grin::DataLayout layout;
    std::vector<grin::DataRow> rows;
    try {
        rows = read_all(text, layout);
    } catch (const grin::ParseError &e) {
        if (!*e.what())
            fuzz_support::fail(target, "a ParseError without a message", text);
        return 0;
    }
    check_rows(rows, layout, text);
    check_round_trip(rows, layout, text);

    if (layout != grin::DataLayout::radial || held.free_count() == 0)
        return 0;
    double r_max = 0;
    for (const grin::DataRow &row : rows)
        r_max = std::max(r_max, row.r);
    grin::ProfileFit fit(held, r_max > 0 ? r_max : 1);
    for (const grin::DataRow &row : rows)
        fit.add(row.r, row.n, row.weight);
    const grin::FitResult result = fit.solve();
    for (int j = 0; j < grin::term_count; ++j)
        if (held.held[j] && !fuzz_support::same(result.terms[j], 0.5))
            fuzz_support::fail(target, std::string("held term ") + grin::term_names[j] + " changed", text);
    return 0;
}
