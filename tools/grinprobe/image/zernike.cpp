// zernike.cpp -- the two orders, the terms' values and names, the fit.
#include "zernike.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include <Eigen/Dense>

#include "turns.h"

namespace grin {

namespace {

// Noll's j: n from the rows of n+1 terms before it; within row n the |m|
// run 0, 2, 2, 4, 4, ... (n even) or 1, 1, 3, 3, ... (n odd).
ZernikeTerm noll_term(int j)
{
    // For j = 8 the loop stops at n = 3 (10 terms up to that row), k = 8 - 6 - 1 = 1 and |m| = 1;
    // j is even, so m = +1, the cosine term. j = 7 lands on the same |m| with k = 0 and, being
    // odd, becomes m = -1.
    int n = 0;
    while ((n + 1) * (n + 2) / 2 < j)
        ++n;
    const int k = j - n * (n + 1) / 2 - 1; // 0-based place in the row
    const int m = n % 2 == 0 ? 2 * ((k + 1) / 2) : 2 * (k / 2) + 1;
    return {j, n, m == 0 || j % 2 == 0 ? m : -m};
}

// The Fringe set: for p = (n+|m|)/2 = 0..5, |m| = p, p-1, ..., 0 with
// n = 2p - |m|, cos then sin; then n = 12, m = 0.
ZernikeTerm fringe_term(int j)
{
    // Counts through the set until it reaches j. For j = 4, p = 0 takes 1, p = 1 with m = 1 takes
    // 2 and 3, and its m = 0 takes 4, giving n = 2, m = 0.
    int count = 0;
    for (int p = 0; p <= 5; ++p)
        for (int m = p; m >= 0; --m)
            for (const int sign : {1, -1}) {
                // A rotationally symmetric term has no sine partner, so it counts once.
                if (m == 0 && sign < 0)
                    continue;
                if (++count == j)
                    return {j, 2 * p - m, sign * m};
            }
    // Group p holds 2p + 1 terms, 36 in all for p = 0..5, so within 1..37 only j = 37 gets here.
    return {j, 12, 0};
}

double factorial(int k)
{
    double f = 1;
    for (int i = 2; i <= k; ++i)
        f *= i;
    return f; // exact up to 18!
}

// The coefficients of R_n^m(rho) / rho^m in powers of rho^2, the highest
// (s = 0) first, for every n <= 12 (the highest of either order): made
// once, exact integers.
struct RadialTable {
    std::vector<double> c[13][13];

    RadialTable()
    {
        // m has the parity of n and does not exceed it; the other slots stay empty.
        for (int n = 0; n <= 12; ++n)
            for (int m = n % 2; m <= n; m += 2)
                for (int s = 0; s <= (n - m) / 2; ++s) {
                    // For n = 4, m = 0 the three values are 24/4 = 6, -6/1 = -6 and 2/2 = 1, that
                    // is 6 rho^4 - 6 rho^2 + 1.
                    const double v = factorial(n - s) /
                                     (factorial(s) * factorial((n + m) / 2 - s) * factorial((n - m) / 2 - s));
                    c[n][m].push_back(s % 2 ? -v : v);
                }
    }
};

const RadialTable &radial_table()
{
    static const RadialTable table;
    return table;
}

double radial_over_power(int n, int m, double rho2)
{
    // Horner's rule, which relies on the highest power being stored first. The missing factor
    // rho^m comes with the angular part, so no division by rho is needed at the centre.
    double sum = 0;
    for (const double c : radial_table().c[n][m])
        sum = sum * rho2 + c;
    return sum;
}

// Each order's 37 terms with their scale and radial coefficients, made once.
struct TermTable {
    ZernikeTerm term[zernike_terms];
    double scale[zernike_terms];
    // Points into radial_table's static table, which is never changed once built, so the pointers
    // stay valid.
    const std::vector<double> *radial[zernike_terms];

    explicit TermTable(ZernikeOrder order)
    {
        for (int k = 0; k < zernike_terms; ++k) {
            const ZernikeTerm t = order == ZernikeOrder::noll ? noll_term(k + 1) : fringe_term(k + 1);
            const int m = std::abs(t.m);
            term[k] = t;
            // The Noll scale gives each term unit RMS over the disc: sqrt(3) for defocus (n = 2, m
            // = 0), 2 for a tilt (n = 1). Fringe terms stay unscaled. zernike_value repeats this
            // formula and must change with it.
            scale[k] = order == ZernikeOrder::noll ? std::sqrt(double(m == 0 ? t.n + 1 : 2 * (t.n + 1))) : 1;
            radial[k] = &radial_table().c[t.n][m];
        }
    }
};

const TermTable &term_table(ZernikeOrder order)
{
    static const TermTable noll(ZernikeOrder::noll), fringe(ZernikeOrder::fringe);
    return order == ZernikeOrder::noll ? noll : fringe;
}

const char *rank_word(int rank)
{
    static const char *const words[] = {"", "secondary ", "tertiary ", "quaternary ", "quinary ",
                                        "senary "};
    return rank < 6 ? words[rank] : "higher ";
}

} // namespace

ZernikeTerm zernike_term(ZernikeOrder order, int j)
{
    // The check has to be here: fringe_term answers any j it does not find with its n = 12 term,
    // and so would hide a bad index.
    if (j < 1 || j > zernike_terms)
        throw std::out_of_range("zernike_term: j outside 1..37");
    return order == ZernikeOrder::noll ? noll_term(j) : fringe_term(j);
}

// Writes 37 numbers, so the caller's array must have room for them. Works from x and y without an
// angle, and the centre needs no special case.
void zernike_values(ZernikeOrder order, double x, double y, double *values)
{
    // (x + i y)^m for m = 0..12, by the same products as zernike_value.
    double re[13] = {1}, im[13] = {0};
    for (int m = 1; m <= 12; ++m) {
        re[m] = re[m - 1] * x - im[m - 1] * y;
        im[m] = re[m - 1] * y + im[m - 1] * x;
    }
    const double rho2 = x * x + y * y;
    const TermTable &table = term_table(order);
    for (int k = 0; k < zernike_terms; ++k) {
        const ZernikeTerm &t = table.term[k];
        const int m = std::abs(t.m);
        double radial = 0;
        for (const double c : *table.radial[k])
            radial = radial * rho2 + c;
        values[k] = table.scale[k] * radial * (t.m >= 0 ? re[m] : im[m]);
    }
}

double zernike_value(ZernikeOrder order, const ZernikeTerm &t, double x, double y)
{
    const int m = std::abs(t.m);
    // rho^m cos(m theta) + i rho^m sin(m theta) = (x + i y)^m.
    double re = 1, im = 0;
    for (int k = 0; k < m; ++k) {
        // Held in r because the next line still needs the old re.
        const double r = re * x - im * y;
        im = re * y + im * x;
        re = r;
    }
    const double angular = t.m >= 0 ? re : im;
    double scale = 1;
    if (order == ZernikeOrder::noll)
        scale = std::sqrt(double(m == 0 ? t.n + 1 : 2 * (t.n + 1)));
    return scale * radial_over_power(t.n, m, x * x + y * y) * angular;
}

std::string zernike_name(int n, int m)
{
    const int a = std::abs(m);
    if (n == 0)
        return "piston";
    if (n == 1)
        return m > 0 ? "tilt x" : "tilt y";
    if (n == 2 && m == 0)
        return "defocus";
    static const char *const families[] = {"spherical", "coma",      "astigmatism", "trefoil",
                                           "quadrafoil", "pentafoil", "hexafoil",    "heptafoil",
                                           "octafoil",   "enneafoil", "decafoil",    "hendecafoil",
                                           "dodecafoil"};
    // The family's first term: spherical at n = 4, coma at 3, the others
    // at n = |m|; each further term two orders up is one rank higher.
    const int first = a == 0 ? 4 : a == 1 ? 3 : a;
    // The rank counts steps of two in n from the family's first term: n = 6, m = 0 gives (6 - 4) /
    // 2 = 1, "secondary spherical". The families array is indexed by |m|, so |m| may not exceed
    // 12.
    std::string name = std::string(rank_word((n - first) / 2)) + families[a];
    if (a == 1)
        name += m > 0 ? " x" : " y";
    else if (a == 2)
        name += m > 0 ? " 0\u00b0" : " 45\u00b0";
    else if (a > 2)
        name += m > 0 ? " cos" : " sin";
    return name;
}

struct ZernikeFitter::Factor {
    Eigen::MatrixXd basis; // points x 37
    Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr;
};

ZernikeFitter::ZernikeFitter(ZernikeOrder order, std::vector<DiscPoint> points)
    : order_(order), points_(std::move(points))
{
    const Eigen::Index rows = static_cast<Eigen::Index>(points_.size());
    // Fewer points than terms cannot fix the fit. factor_ stays null, which is what determined()
    // reports.
    if (rows < zernike_terms)
        return;
    auto f = std::make_unique<Factor>();
    f->basis.resize(rows, zernike_terms);
    double values[zernike_terms];
    for (Eigen::Index i = 0; i < rows; ++i) {
        zernike_values(order, points_[std::size_t(i)].x, points_[std::size_t(i)].y, values);
        for (int k = 0; k < zernike_terms; ++k)
            f->basis(i, k) = values[k];
    }
    // The columns have unit RMS (Noll) or at most 1 (Fringe) on the disc;
    // a rank below 37 at 1e-10 relative means points on too few lines.
    f->qr.setThreshold(1e-10);
    f->qr.compute(f->basis);
    // Only a full-rank factorisation is kept, so a non-null factor_ means that every coefficient
    // is fixed by the points.
    if (f->qr.rank() == zernike_terms)
        factor_ = std::move(f);
}

// Defaulted here, where Factor is a complete type, as the owning pointer needs in order to delete
// it.
ZernikeFitter::~ZernikeFitter() = default;
ZernikeFitter::ZernikeFitter(ZernikeFitter &&) noexcept = default;
ZernikeFitter &ZernikeFitter::operator=(ZernikeFitter &&) noexcept = default;

bool ZernikeFitter::determined() const { return factor_ != nullptr; }

ZernikeFit ZernikeFitter::fit(const std::vector<double> &values) const
{
    // Values pair with points by position, so a count that differs is refused even when the fit is
    // undetermined.
    if (values.size() != points_.size())
        throw std::invalid_argument("ZernikeFitter::fit: one value per point");
    ZernikeFit fit;
    fit.order = order_;
    for (int j = 1; j <= zernike_terms; ++j)
        fit.terms.push_back(zernike_term(order_, j));
    fit.waves.assign(zernike_terms, 0.0);
    fit.samples = static_cast<int>(points_.size());
    fit.determined = determined();
    // An undetermined fit goes back with its terms listed and 37 zero coefficients; callers must
    // test determined before reading them as a result.
    if (!fit.determined)
        return fit;
    const Eigen::Map<const Eigen::VectorXd> w(values.data(), static_cast<Eigen::Index>(values.size()));
    // Least squares through the stored factorisation, so each further wavefront costs only a
    // solve. A single NaN among the values would spread through the coefficients, hence callers
    // drop such rays first.
    const Eigen::VectorXd c = factor_->qr.solve(w);
    for (int k = 0; k < zernike_terms; ++k)
        fit.waves[std::size_t(k)] = c(k);
    const Eigen::VectorXd residual = w - factor_->basis * c;
    // Kept in the order of the points: PupilResampler::resample indexes them by a ray's place
    // among the lit rays.
    fit.residuals.assign(residual.data(), residual.data() + residual.size());
    fit.residual_rms = std::sqrt(residual.squaredNorm() / double(values.size()));
    return fit;
}

ZernikeFit fit_zernike(ZernikeOrder order, const std::vector<DiscPoint> &points,
                       const std::vector<double> &values)
{
    std::vector<DiscPoint> used;
    std::vector<double> finite;
    // Dropping a value drops its point too. If fewer than 37 remain, the fit comes back
    // undetermined.
    for (std::size_t i = 0; i < points.size() && i < values.size(); ++i)
        if (std::isfinite(values[i])) {
            used.push_back(points[i]);
            finite.push_back(values[i]);
        }
    return ZernikeFitter(order, std::move(used)).fit(finite);
}

double zernike_sum(const ZernikeFit &fit, double x, double y)
{
    double values[zernike_terms];
    zernike_values(fit.order, x, y, values);
    double sum = 0;
    for (std::size_t k = 0; k < fit.terms.size() && k < std::size_t(zernike_terms); ++k)
        sum += fit.waves[k] * values[k];
    return sum;
}

double steepest_slope(const ZernikeFit &fit)
{
    // Central differences at 32 radii and 64 angles, up to and including the rim; the outer steps
    // pass the rim by 1e-6, where the polynomials are still defined. The result is in waves per
    // pupil radius: one wave of Noll defocus alone, sqrt(3) (2 rho^2 - 1), gives 4 sqrt(3), about
    // 6.93, at the rim.
    constexpr double d = 1e-6;
    double steepest = 0;
    for (int i = 1; i <= 32; ++i)
        for (int k = 0; k < 64; ++k) {
            const double rho = i / 32.0;
            const std::complex<double> u = turn_phasor(k / 64.0); // (cos, sin) of the angle
            const double x = rho * u.real(), y = rho * u.imag();
            const double gx = (zernike_sum(fit, x + d, y) - zernike_sum(fit, x - d, y)) / (2 * d);
            const double gy = (zernike_sum(fit, x, y + d) - zernike_sum(fit, x, y - d)) / (2 * d);
            // Takes the larger component, not the gradient's length: slopes of 0.3 and 0.4 count
            // as 0.4.
            steepest = std::max({steepest, std::fabs(gx), std::fabs(gy)});
        }
    return steepest;
}

int smallest_zernike_grid(ZernikeOrder order)
{
    // Enough points are not enough by themselves. For n = 7 exactly 37 centres lie in the disc,
    // yet a polynomial of degree 7 in x vanishes on all seven columns and lies in the span of the
    // Noll terms, so the rank falls short and the search goes on.
    for (int n = 1;; ++n) {
        std::vector<DiscPoint> grid;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                // The same cell centres PupilResampler demands of its rays, so the answer applies
                // to a ray grid of n across as long as every ray in the disc is lit.
                const double x = -1 + (2.0 * i + 1) / n, y = -1 + (2.0 * j + 1) / n;
                if (x * x + y * y <= 1)
                    grid.push_back({x, y});
            }
        if (ZernikeFitter(order, std::move(grid)).determined())
            return n;
    }
}

} // namespace grin
