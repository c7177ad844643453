// fourier.h -- the two-dimensional discrete Fourier transform of a square
// array, as the image numerics use it.
//
// The transform is Eigen's FFT module (its kissfft, header-only, built for
// every target with Eigen itself) with twiddle factors taken from
// turn_phasor instead of the C library's sin and cos, so that it gives the
// same bits on Linux and both Windows targets.  libkissfft-dev's header
// would compute its twiddles from the C library too, and would be one more
// package to build for mingw.
#ifndef GRINPROBE_FOURIER_H
#define GRINPROBE_FOURIER_H

#include <complex>
#include <memory>
#include <vector>

namespace grin {

// The smallest 2^a 3^b 5^c that is at least n (n >= 1): the sizes the
// transform takes quickly.
int fourier_size_at_least(int n);

// For an n x n array a[j n + i] (row j, column i):
//   A[l n + k] = sum_{j,i} a[j n + i] exp(+2 pi i (i k + j l) / n),
// unscaled.  The + sign takes a pupil to its image (see psf.h).  One
// object per thread: it keeps a work row.
class SquareFourier {
public:
    explicit SquareFourier(int n);
    ~SquareFourier();
    SquareFourier(const SquareFourier &) = delete;
    SquareFourier &operator=(const SquareFourier &) = delete;

    int size() const { return n_; }
    // In place; a holds n * n values, of which the rows from `rows` on are
    // zero (a padded pupil), so that their transforms can be skipped.
    void transform(std::vector<std::complex<double>> &a, int rows);
    void transform(std::vector<std::complex<double>> &a) { transform(a, n_); }

private:
    struct Plan;
    int n_;
    std::unique_ptr<Plan> plan_;
};

} // namespace grin

#endif
