// dop853_check -- a test of DOP853's tableau and step (dop853.h), built with
// the benchmarks and run by ctest: the consistency of the coefficients as
// typed (row sums, weights, order conditions of the quadrature, to 1e-15
// in long double), and its order on a Kepler orbit (the error after one
// period at two step sizes: their ratio 2^8 for order 8); the controller on
// the same orbit.  Exit status 1 at any failure, each printed.
#include <cmath>
#include <cstdio>

#include "dop853.h"

namespace {

int failures = 0;

void expect(bool ok, const char *what, double got, double wanted)
{
    if (!ok) {
        std::printf("FAIL %s: %.17g, wanted %.17g\n", what, got, wanted);
        ++failures;
    }
}

void expect_near(long double got, long double wanted, const char *what, long double tol = 1e-15L)
{
    expect(std::fabs(got - wanted) <= tol, what, static_cast<double>(got), static_cast<double>(wanted));
}

// c_i = sum_j a_ij, sum b_i = 1, both differences' weights sum to 0 (so
// that they vanish for a constant derivative), and the quadrature
// conditions of order 8: sum b_i c_i^k = 1/(k+1), k < 8, and
// sum b_i a_ij c_j^k = 1/((k+1)(k+2)), k < 7.
void check_tableau()
{
    using namespace dop853;
    char what[64];
    long double bsum = 0, e5sum = 0;
    for (int i = 0; i < stages; ++i) {
        long double row = 0;
        for (int j = 0; j < i; ++j)
            row += a[i][j];
        std::snprintf(what, sizeof what, "row sum of stage %d", i + 1);
        expect_near(row, c[i], what);
        bsum += b[i];
        e5sum += e5[i];
    }
    expect_near(bsum, 1, "sum of b");
    expect_near(bhh1 + bhh9 + bhh12, 1, "sum of the 3rd-order weights");
    expect_near(e5sum, 0, "sum of the 5th-order difference's weights");
    for (int k = 0; k < 8; ++k) {
        long double quadrature = 0, nested = 0;
        for (int i = 0; i < stages; ++i) {
            quadrature += b[i] * std::pow(c[i], static_cast<long double>(k));
            for (int j = 0; j < i; ++j)
                nested += b[i] * a[i][j] * std::pow(c[j], static_cast<long double>(k));
        }
        std::snprintf(what, sizeof what, "sum b c^%d", k);
        expect_near(quadrature, 1.0L / (k + 1), what);
        if (k < 7) {
            std::snprintf(what, sizeof what, "sum b a c^%d", k);
            expect_near(nested, 1.0L / ((k + 1) * (k + 2)), what);
        }
    }
}

// The orbit of eccentricity 0.1 about a unit mass, semi-major axis 1, from
// its pericentre (0.9, 0) at speed sqrt(1.1 / 0.9): back there after 2 pi.
// (On more eccentric orbits equal steps reach order 8 only where the error
// nears rounding.)
using Y = dop853::Vector<4>;
const Y pericentre{0.9, 0, 0, std::sqrt(1.1 / 0.9)};

void kepler(const Y &y, Y &dydt)
{
    const double r = std::hypot(y[0], y[1]), r3 = r * r * r;
    dydt = {y[2], y[3], -y[0] / r3, -y[1] / r3};
}

double distance(const Y &u, const Y &v)
{
    double s = 0;
    for (int i = 0; i < 4; ++i)
        s += (u[i] - v[i]) * (u[i] - v[i]);
    return std::sqrt(s);
}

// The error after one period in `steps` equal steps.
double period_error(int steps)
{
    const double h = 2 * M_PI / steps;
    Y y = pericentre, k1, y1, err5, err3;
    for (int n = 0; n < steps; ++n) {
        kepler(y, k1);
        dop853::step(kepler, y, k1, h, y1, err5, err3);
        y = y1;
    }
    return distance(y, pericentre);
}

void check_order()
{
    const double coarse = period_error(32), fine = period_error(64);
    const double order = std::log2(coarse / fine);
    std::printf("Kepler orbit, one period: error %.3g in 32 steps, %.3g in 64: order %.2f\n", coarse, fine, order);
    expect(order > 7.5 && order < 8.5, "order on the Kepler orbit", order, 8);
}

// One period stepped by the controller at the absolute tolerance eps (the
// last step cut to end on the period): the error, and *steps taken.
double adaptive_error(double eps, int *steps)
{
    dop853::Controller control;
    Y y = pericentre, k1, y1, err5, err3;
    double t = 0, h = 0.01;
    *steps = 0;
    while (t < 2 * M_PI && *steps < 100000) {
        const bool last = t + h >= 2 * M_PI;
        const double step = last ? 2 * M_PI - t : h;
        kepler(y, k1);
        dop853::step(kepler, y, k1, step, y1, err5, err3);
        ++*steps;
        if (control.judge(step, dop853::error(step, err5, err3, eps), &h)) {
            y = y1;
            t = last ? 2 * M_PI : t + step;
        }
    }
    return distance(y, pericentre);
}

// A tighter tolerance: a smaller error, at more steps, each within a
// hundred times the tolerance over the orbit.
void check_controller()
{
    int loose_steps, tight_steps;
    const double loose = adaptive_error(1e-7, &loose_steps), tight = adaptive_error(1e-11, &tight_steps);
    std::printf("controlled: error %.3g in %d steps at 1e-7, %.3g in %d at 1e-11\n", loose, loose_steps, tight,
                tight_steps);
    expect(loose <= 100 * 1e-7, "error at 1e-7", loose, 1e-5);
    expect(tight <= 100 * 1e-11, "error at 1e-11", tight, 1e-9);
    expect(tight_steps > loose_steps, "steps at 1e-11 over those at 1e-7", tight_steps, loose_steps);
}

} // namespace

int main()
{
    check_tableau();
    check_order();
    check_controller();
    std::printf(failures ? "dop853_check: %d failures\n" : "dop853_check: all passed\n", failures);
    return failures ? 1 : 0;
}
