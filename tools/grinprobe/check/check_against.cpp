// check_against.cpp -- the same points and profile through another plug-in,
// or against the results a CSV file holds: did anything change?
#include "check_internal.h"
#include "progress.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>

#include "escape.h"
#include "parse.h"

namespace grin {

// Decides whether a plug-in still gives the results of a reference, which is either a second
// plug-in or a CSV file of earlier results. load_reference picks the kind by the path's extension
// and fills either the evaluator or the rows of a Reference. check_against then branches on that
// evaluator: with one, it runs the other plug-in over this run's points; without one, it runs this
// plug-in over the points in the rows. Both paths feed a Comparison, which counts bit differences
// and keeps the first for the message.
bool is_csv_path(const std::string &path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = path.substr(dot + 1);
    // Folds ASCII letters only, so the locale has no say: "out.CSV" gives "csv" and matches, while
    // "a.csv/b" gives "csv/b" and does not.
    for (char &c : ext)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == "csv";
}

std::vector<std::array<double, 7>> read_reference_csv(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ParseError("cannot open " + quoted(path));
    std::vector<std::array<double, 7>> rows;
    for (const std::vector<double> &r :
         parse_csv_rows(in, printable(path), {"x", "y", "z", "n", "ngradn_x", "ngradn_y", "ngradn_z"})) {
        std::array<double, 7> row{};
        // The copy has no bound of its own: it relies on parse_csv_rows giving at most seven
        // numbers a row, in the order of the column names above.
        std::copy(r.begin(), r.end(), row.begin());
        rows.push_back(row);
    }
    if (rows.empty())
        throw ParseError(quoted(path) + ": no results (expected the CSV of eval --format csv)");
    return rows;
}

// For a plug-in, the caller owns it through other and must keep it as long as the reference, whose
// evaluator comes from it. For a CSV file, other is left as it was.
Reference load_reference(const std::string &against, std::unique_ptr<Plugin> &other)
{
    Reference reference;
    reference.name = against;
    if (is_csv_path(against)) {
        reference.rows = read_reference_csv(against);
        return reference;
    }
    progress_phase("while loading " + quoted(against));
    other = std::make_unique<Plugin>(against);
    progress_phase("in the type query of " + quoted(against));
    other->require_grin();
    reference.evaluator = other->evaluator();
    return reference;
}

namespace check_detail {

namespace {

// Doubles in the order of their bits' integers, so that neighbours differ
// by one: the distance in units in the last place.  Infinite for NaN.
double ulps_apart(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::numeric_limits<double>::infinity();
    const auto ordered = [](double v) {
        std::int64_t i;
        std::memcpy(&i, &v, sizeof i);
        // Negative doubles grow in magnitude as their integers rise, so they are mirrored below
        // zero. Both zeros map to 0, and the smallest negative subnormal to -1, two steps from the
        // smallest positive one at 1.
        return i < 0 ? std::numeric_limits<std::int64_t>::min() - i : i;
    };
    const std::int64_t x = ordered(a), y = ordered(b);
    // As unsigned, the difference cannot overflow.
    const std::uint64_t d = x > y ? static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(y)
                                  : static_cast<std::uint64_t>(y) - static_cast<std::uint64_t>(x);
    return static_cast<double>(d);
}

struct Comparison {
    std::size_t compared = 0, differing = 0;
    double worst_ulps = 0;
    bool any = false;
    Point first_at{};
    Values first_mine{}, first_theirs{};

    void add(const Point &p, const Values &mine, const Values &theirs)
    {
        ++compared;
        // Bits decide, not values: +0 against -0 counts as differing though it is 0 ulp apart, and
        // NaNs with equal bits count as the same.
        if (same_bits(mine, theirs))
            return;
        if (!any) {
            any = true;
            first_at = p;
            first_mine = mine;
            first_theirs = theirs;
        }
        ++differing;
        const double a[4] = {mine.n, mine.ngradn[0], mine.ngradn[1], mine.ngradn[2]};
        const double b[4] = {theirs.n, theirs.ngradn[0], theirs.ngradn[1], theirs.ngradn[2]};
        for (int i = 0; i < 4; ++i)
            worst_ulps = std::max(worst_ulps, ulps_apart(a[i], b[i]));
    }
};

} // namespace

// Every point's four results compared bit for bit; a difference names the
// first point with both results in hexadecimal, which reads back exactly.
CheckResult check_against(const CheckTarget &t, const std::vector<Point> &points, const std::vector<Values> &values)
{
    const Reference &other = *t.against;
    Comparison c;
    if (other.evaluator) {
        // evaluate uses only the evaluator and the profile, so this run's type query merely fills
        // its place.
        const CheckTarget theirs{t.type_query, other.evaluator, t.profile};
        for (std::size_t k = 0; k < points.size(); ++k) {
            c.add(points[k], values[k], evaluate(theirs, points[k]));
        }
    } else {
        for (const std::array<double, 7> &row : other.rows) {
            // The file's points replace the run's, so the precomputed values don't apply and this
            // plug-in is evaluated afresh, with the current profile.
            const Point p = {row[0], row[1], row[2]};
            c.add(p, evaluate(t, p), Values{row[3], {row[4], row[5], row[6]}});
        }
    }
    const std::string name = quoted(other.name);
    if (!c.any)
        return {"against", true,
                (c.compared == 1 ? std::string("the one result") : "all " + std::to_string(c.compared) + " results") +
                    " (n and n grad n) bit for bit those of " + name};
    const std::string ulps =
        std::isinf(c.worst_ulps) ? "a NaN on one side" : format_with("%.0f", c.worst_ulps) + " ulp";
    return {"against", false,
            std::to_string(c.differing) + " of " + std::to_string(c.compared) + " results differ in their bits from those of " +
                name + ", by up to " + ulps + "; first at " + point_text(c.first_at) + ": here " +
                values_text(c.first_mine) + ", there " + values_text(c.first_theirs)};
}

} // namespace check_detail
} // namespace grin
