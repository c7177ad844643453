// psf.cpp -- the PSF by one FFT of the padded pupil, the field by its sum,
// the peak by Newton's method on the sum.
#include "psf.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "angle.h"
#include "turns.h"

namespace grin {

namespace {

using Complex = std::complex<double>;

constexpr double two_pi = 2 * pi;

double squared(const Complex &z) { return z.real() * z.real() + z.imag() * z.imag(); }

Complex times_i(const Complex &z) { return {-z.imag(), z.real()}; }

// Re(conj(a) b).
double real_dot(const Complex &a, const Complex &b) { return a.real() * b.real() + a.imag() * b.imag(); }

// The field and its first and second derivatives in x and y (per um).
// With k = NA / lambda, the phase of sample (i, j) at d is k (x_i d_x +
// y_j d_y) turns; d/dd_x brings the factor i 2 pi k x_i.  The sum splits
// into rows: per row j the sums over i of p a_i, p a_i (i g_i) and
// p a_i (i g_i)^2, then the rows weighted by b_j and (i h_j)^0..2.
struct FieldJet {
    Complex e, ex, ey, exx, exy, eyy;
};

FieldJet field_jet(const PupilFunction &p, double x_um, double y_um)
{
    const int m = p.samples;
    const double k = p.na / p.wavelength_um;
    std::vector<Complex> a(std::size_t(m), 0.0);
    std::vector<double> g(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) {
        const double xi = -1 + (2.0 * i + 1) / m;
        a[std::size_t(i)] = turn_phasor(k * xi * x_um);
        g[std::size_t(i)] = two_pi * k * xi;
    }
    FieldJet f{};
    for (int j = 0; j < m; ++j) {
        const double yj = -1 + (2.0 * j + 1) / m;
        Complex r0 = 0, r1 = 0, r2 = 0;
        const Complex *row = &p.values[std::size_t(j) * std::size_t(m)];
        for (int i = 0; i < m; ++i) {
            if (row[i] == Complex(0))
                continue;
            const Complex t = row[i] * a[std::size_t(i)];
            const double gi = g[std::size_t(i)];
            r0 += t;
            r1 += times_i(gi * t);
            r2 -= (gi * gi) * t;
        }
        const Complex b = turn_phasor(k * yj * y_um);
        const double h = two_pi * k * yj;
        f.e += b * r0;
        f.ex += b * r1;
        f.exx += b * r2;
        f.ey += times_i(h * (b * r0));
        f.exy += times_i(h * (b * r1));
        f.eyy -= (h * h) * (b * r0);
    }
    const double s = 1 / p.amplitude_sum;
    for (Complex *c : {&f.e, &f.ex, &f.ey, &f.exx, &f.exy, &f.eyy})
        *c *= s;
    return f;
}

// The samples at least as bright as their eight neighbours and within
// `share` of the brightest, brightest first (ties in row order), at most
// `count` of them.
std::vector<std::size_t> brightest_local_maxima(const Psf &psf, double share, std::size_t count)
{
    const std::vector<double> &v = psf.intensity;
    const std::size_t brightest = std::size_t(std::max_element(v.begin(), v.end()) - v.begin());
    const int n = psf.size;
    std::vector<std::size_t> found;
    for (int j = 1; j + 1 < n; ++j)
        for (int i = 1; i + 1 < n; ++i) {
            const std::size_t s = std::size_t(j) * std::size_t(n) + std::size_t(i);
            bool top = v[s] >= share * v[brightest];
            for (int dj = -1; top && dj <= 1; ++dj)
                for (int di = -1; top && di <= 1; ++di)
                    top = v[std::size_t((j + dj) * n + i + di)] <= v[s];
            if (top && s != brightest)
                found.push_back(s);
        }
    std::stable_sort(found.begin(), found.end(), [&](std::size_t a, std::size_t b) { return v[a] > v[b]; });
    found.insert(found.begin(), brightest);
    found.resize(std::min(found.size(), count));
    return found;
}

} // namespace

Psf psf_of(const PupilFunction &pupil, SquareFourier &fourier)
{
    const int m = pupil.samples, n = fourier.size();
    if (n < 2 * m)
        throw std::invalid_argument("psf_of: the transform is smaller than twice the pupil");
    const std::size_t size = std::size_t(n);
    std::vector<Complex> a(size * size, 0.0);
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i)
            a[std::size_t(j) * size + std::size_t(i)] = pupil.values[std::size_t(j * m + i)];
    fourier.transform(a, m);

    Psf psf;
    psf.size = n;
    psf.spacing_um = pupil.wavelength_um * m / (2 * pupil.na * n);
    psf.intensity.assign(size * size, 0.0);
    // The transform's index k is the offset k (k < n/2) or k - n; the
    // sample at (n/2, n/2) is the reference point.
    const double scale = 1 / (pupil.amplitude_sum * pupil.amplitude_sum);
    for (std::size_t l = 0; l < size; ++l)
        for (std::size_t k = 0; k < size; ++k)
            psf.intensity[((l + size / 2) % size) * size + (k + size / 2) % size] =
                squared(a[l * size + k]) * scale;
    return psf;
}

std::complex<double> field_at(const PupilFunction &pupil, double x_um, double y_um)
{
    return field_jet(pupil, x_um, y_um).e;
}

// Between samples lambda / (4 NA) apart a peak can be up to a third
// higher than the nearest sample, and the brightest sample need not be
// next to the highest peak (a central peak against a bright ring): the
// local maxima within half of the brightest are climbed, the brightest
// first, and the highest peak reached is the PSF's.
PsfPeak psf_peak(const PupilFunction &pupil, const Psf &psf)
{
    const std::vector<std::size_t> from = brightest_local_maxima(psf, 0.5, 6);
    const std::size_t n = std::size_t(psf.size);
    PsfPeak best{0, 0, -1};
    for (const std::size_t s : from) {
        const PsfPeak p = climb_to_peak(pupil, (double(s % n) - double(n / 2)) * psf.spacing_um,
                                        (double(s / n) - double(n / 2)) * psf.spacing_um, psf.spacing_um);
        if (p.strehl > best.strehl)
            best = p;
    }
    return best;
}

PsfPeak climb_to_peak(const PupilFunction &pupil, double x, double y, double step)
{
    double peak = squared(field_at(pupil, x, y));
    // Newton's steps on I = |E|^2: gradient 2 Re(conj(E) E'), Hessian
    // 2 Re(conj(E') E' + conj(E) E''); each step at most `step` and halved
    // until I grows.
    for (int iteration = 0; iteration < 30; ++iteration) {
        const FieldJet f = field_jet(pupil, x, y);
        const double gx = 2 * real_dot(f.e, f.ex), gy = 2 * real_dot(f.e, f.ey);
        const double hxx = 2 * (squared(f.ex) + real_dot(f.e, f.exx));
        const double hyy = 2 * (squared(f.ey) + real_dot(f.e, f.eyy));
        const double hxy = 2 * (real_dot(f.ex, f.ey) + real_dot(f.e, f.exy));
        const double det = hxx * hyy - hxy * hxy;
        double dx, dy;
        if (hxx < 0 && det > 0) {
            dx = -(hyy * gx - hxy * gy) / det;
            dy = -(hxx * gy - hxy * gx) / det;
        } else {
            // Not concave in both directions, as on a bright ring (flat
            // along it): Newton's step along the gradient, whose
            // curvature there is g.H.g / |g|^2, or a whole step where
            // that is not negative.
            const double g2 = gx * gx + gy * gy;
            if (!(g2 > 0))
                break;
            const double curvature = (hxx * gx * gx + 2 * hxy * gx * gy + hyy * gy * gy) / g2;
            const double along = curvature < 0 ? 1 / -curvature : step / std::sqrt(g2);
            dx = along * gx;
            dy = along * gy;
        }
        const double length = std::sqrt(dx * dx + dy * dy);
        if (length > step) {
            dx *= step / length;
            dy *= step / length;
        }
        bool moved = false;
        for (int halving = 0; halving < 8; ++halving) {
            const double trial = squared(field_at(pupil, x + dx, y + dy));
            if (trial >= peak) {
                x += dx;
                y += dy;
                peak = trial;
                moved = true;
                break;
            }
            dx /= 2;
            dy /= 2;
        }
        if (!moved || std::sqrt(dx * dx + dy * dy) < 1e-9 * step)
            break;
    }
    return {x, y, peak};
}

} // namespace grin
