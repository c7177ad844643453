// beam_tables.cpp -- focus's tables as CSV, which image writes too.
#include "beam_tables.h"

#include <cmath>

#include "format.h"
#include "table.h"

namespace grin {

namespace {

// A number, or an empty field where it does not exist.
std::string field(double v) { return std::isfinite(v) ? format_double(v) : ""; }

} // namespace

const std::vector<std::string> &focus_tables()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<std::string> tables = {"", "spot", "wavefront", "lsa"};
    return tables;
}

const std::vector<std::string> &image_tables()
{
    static const std::vector<std::string> tables = {"mtf", "spot", "wavefront", "psf", "zernike", "through-focus",
                                                    "lsa"};
    return tables;
}

// The separator depends on whether names already holds something, not on the position in the list,
// so the leading "" of focus_tables leaves no stray comma.
std::string table_names(const std::vector<std::string> &tables)
{
    std::string names;
    for (const std::string &t : tables)
        if (!t.empty())
            names += (names.empty() ? "" : ", ") + t;
    return names;
}

void print_spot_csv(const FocusResult &r, std::ostream &out)
{
    // The header goes out before the focus is tested, so a beam without a best focus still yields
    // a valid table with no rows.
    print_csv_row({"ray", "pupil_x", "pupil_y", "x", "y"}, out);
    if (!std::isfinite(r.best_focus))
        return;
    // Rays and pupil positions are paired by index, and the loop ends with the shorter list.
    for (std::size_t i = 0; i < r.beam.size() && i < r.pupil.size(); ++i)
        if (reaches_image(r.beam[i])) {
            const Vec3 p = point_at(r.beam[i], r.best_focus);
            // The number is the ray's place in the beam, not a count of rows: if ray 2 misses the
            // image, the rows read 1, 3.
            print_csv_row({std::to_string(i + 1), format_double(r.pupil[i].x), format_double(r.pupil[i].y),
                           format_double(p.x), format_double(p.y)},
                          out);
        }
}

void print_wavefront_csv(const FocusResult &r, std::ostream &out)
{
    const PupilWavefront &w = r.pupil_wavefront;
    print_csv_row({"pupil_x", "pupil_y", "opd"}, out);
    // Points without a finite OPD are dropped whole, unlike the LSA rows, which stay.
    for (std::size_t i = 0; i < w.normalised.size() && i < w.opd.size(); ++i)
        if (std::isfinite(w.opd[i]))
            print_csv_row({format_double(w.normalised[i].x), format_double(w.normalised[i].y), format_double(w.opd[i])},
                          out);
}

void print_lsa_csv(const FocusResult &r, std::ostream &out)
{
    print_csv_row({"height", "focus", "lsa"}, out);
    // A ray without an axis crossing keeps its row, so at height 0.5 it reads "0.5,,".
    for (const LsaRow &row : r.lsa)
        print_csv_row({format_double(row.height), field(row.focus), field(row.lsa)}, out);
}

bool print_beam_table(const std::string &table, const FocusResult &r, std::ostream &out)
{
    if (table == "spot")
        print_spot_csv(r, out);
    else if (table == "wavefront")
        print_wavefront_csv(r, out);
    else if (table == "lsa")
        print_lsa_csv(r, out);
    else
        return false;
    return true;
}

} // namespace grin
