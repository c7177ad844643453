// zernike.h -- Zernike polynomials over the unit disc, and the least-squares
// fit of a sampled wavefront to the first 37 of them.
//
// A term is Z(rho, theta) = N R_n^|m|(rho) cos(m theta) for m >= 0 and
// N R_n^|m|(rho) sin(|m| theta) for m < 0, theta from the x axis towards
// y, with the radial polynomial
//   R_n^m(rho) = sum_{s=0}^{(n-m)/2} (-1)^s (n-s)! / (s! ((n+m)/2-s)! ((n-m)/2-s)!) rho^(n-2s).
// Two orders and scalings are in use:
// - Noll's: j = 1, 2, ... by n, then |m|, even j for cos and odd j for
//   sin; N = sqrt(n+1) for m = 0 and sqrt(2(n+1)) otherwise, so that every
//   term has unit RMS over the disc and a coefficient is its term's RMS.
// - the Fringe set: j = 1..37 by (n+|m|)/2, then |m| from high to low, cos
//   before sin, with j = 37 the n = 12 spherical term; N = 1, so that a
//   term is 1 at the rim (rho = 1, theta = 0).
#ifndef GRINPROBE_ZERNIKE_H
#define GRINPROBE_ZERNIKE_H

#include <memory>
#include <string>
#include <vector>

namespace grin {

enum class ZernikeOrder { noll, fringe };

inline constexpr int zernike_terms = 37;

struct ZernikeTerm {
    int j, n, m; // m < 0: the sin term of |m|
};

// Term j (1..37) of the order.
ZernikeTerm zernike_term(ZernikeOrder order, int j);

// The term at (x, y) = rho (cos theta, sin theta), with the order's
// scaling; any x, y (the disc is where the terms are orthogonal).
double zernike_value(ZernikeOrder order, const ZernikeTerm &term, double x, double y);

// All 37 terms of the order at (x, y), into values[0..36], sharing the
// powers of x + i y and of rho^2: the same numbers as zernike_value.
void zernike_values(ZernikeOrder order, double x, double y, double *values);

// What an optical engineer calls the term: "piston", "tilt x", "defocus",
// "astigmatism 45°", "coma y", "spherical", "secondary spherical",
// "trefoil cos", ...  Tilt and coma are x for cos and y for sin,
// astigmatism 0° and 45°, the foils cos and sin.
std::string zernike_name(int n, int m);

// A point of the unit disc.
struct DiscPoint {
    double x, y;
};

struct ZernikeFit {
    ZernikeOrder order = ZernikeOrder::noll;
    std::vector<ZernikeTerm> terms; // j = 1..37
    std::vector<double> waves;      // the coefficient of each term
    std::vector<double> residuals;  // each sample less the fitted sum there
    double residual_rms = 0;        // their RMS
    int samples = 0;
    bool determined = false; // the samples fix all 37 coefficients
};

// The least-squares fit to the 37 terms of values at fixed points, the
// factorisation made once for any number of wavefronts.  With too few
// points, or points on too few lines, the fit is not determined and its
// coefficients are zeros.
class ZernikeFitter {
public:
    ZernikeFitter(ZernikeOrder order, std::vector<DiscPoint> points);
    ~ZernikeFitter();
    ZernikeFitter(ZernikeFitter &&) noexcept;
    ZernikeFitter &operator=(ZernikeFitter &&) noexcept;

    bool determined() const;
    const std::vector<DiscPoint> &points() const { return points_; }
    // values: one per point, in waves.
    ZernikeFit fit(const std::vector<double> &values) const;

private:
    struct Factor;
    ZernikeOrder order_;
    std::vector<DiscPoint> points_;
    std::unique_ptr<Factor> factor_;
};

// The fit of the values at the points where they are finite.
ZernikeFit fit_zernike(ZernikeOrder order, const std::vector<DiscPoint> &points,
                       const std::vector<double> &values);

// The fitted sum at (x, y).
double zernike_sum(const ZernikeFit &fit, double x, double y);

// The largest |dW/dx| or |dW/dy| of the fitted sum over the unit disc,
// rim included (sampled at 32 radii up to 1 and 64 angles; central
// differences of 1e-6), in waves per unit of pupil radius.
double steepest_slope(const ZernikeFit &fit);

// The smallest n for which the cell centres of an n x n grid over the
// disc (x_i = -1 + (2i+1)/n, kept where x^2 + y^2 <= 1) determine the
// fit of that order.
int smallest_zernike_grid(ZernikeOrder order);

} // namespace grin

#endif
