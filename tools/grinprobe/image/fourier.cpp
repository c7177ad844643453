// fourier.cpp -- rows, then columns, each a one-dimensional kissfft.
#include "fourier.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <unsupported/Eigen/FFT>

#include "turns.h"

namespace grin {

namespace {

using Complex = std::complex<double>;

// Eigen's kissfft with its plans' twiddles replaced.  A plan is the
// twiddles exp(+-2 pi i k / n), k = 0..n-1, and the factors of n; the
// butterflies read every constant they use (the radix-3 and radix-5 roots
// too) from the twiddles, so these alone decide the bits.
class PortableKiss : public Eigen::internal::kissfft_impl<double> {
public:
    // out[k] = sum_j in[j stride] exp(+2 pi i j k / n).
    void transform(Complex *out, const Complex *in, int n, std::size_t stride)
    {
        PlanData &plan = m_plans[PlanKey(n, true)];
        if (plan.m_twiddles.empty()) {
            plan.m_inverse = true; // the + sign
            plan.m_twiddles.resize(std::size_t(n));
            for (int k = 0; k < n; ++k)
                plan.m_twiddles[std::size_t(k)] = turn_phasor(double(k) / double(n));
            plan.factorize(n);
        }
        plan.work(0, out, in, 1, stride);
    }
};

// In place, in blocks of 32 x 32 so that both sides stay in cache.
void transpose(std::vector<Complex> &a, std::size_t n)
{
    constexpr std::size_t block = 32;
    for (std::size_t jb = 0; jb < n; jb += block)
        for (std::size_t ib = jb; ib < n; ib += block)
            for (std::size_t j = jb; j < std::min(n, jb + block); ++j)
                for (std::size_t i = std::max(ib, j + 1); i < std::min(n, ib + block); ++i)
                    std::swap(a[j * n + i], a[i * n + j]);
}

} // namespace

struct SquareFourier::Plan {
    PortableKiss kiss;
    std::vector<Complex> line;
};

int fourier_size_at_least(int n)
{
    for (int m = n < 1 ? 1 : n;; ++m) {
        int r = m;
        for (const int p : {2, 3, 5})
            while (r % p == 0)
                r /= p;
        if (r == 1)
            return m;
    }
}

SquareFourier::SquareFourier(int n) : n_(n), plan_(std::make_unique<Plan>())
{
    if (n < 1)
        throw std::invalid_argument("SquareFourier: size below 1");
    plan_->line.resize(std::size_t(n));
}

SquareFourier::~SquareFourier() = default;

void SquareFourier::transform(std::vector<Complex> &a, int rows)
{
    const std::size_t n = std::size_t(n_);
    if (a.size() != n * n || rows < 0 || rows > n_)
        throw std::invalid_argument("SquareFourier: array is not n x n");
    if (n == 1)
        return; // kissfft has no plan of one point
    std::vector<Complex> &line = plan_->line;
    // Rows (those past `rows` are zero and stay so), then columns as rows
    // of the transpose, which keeps every pass over contiguous memory.
    for (std::size_t j = 0; j < std::size_t(rows); ++j) {
        plan_->kiss.transform(line.data(), &a[j * n], n_, 1);
        std::copy(line.begin(), line.end(), a.begin() + std::ptrdiff_t(j * n));
    }
    transpose(a, n);
    for (std::size_t i = 0; i < n; ++i) {
        plan_->kiss.transform(line.data(), &a[i * n], n_, 1);
        std::copy(line.begin(), line.end(), a.begin() + std::ptrdiff_t(i * n));
    }
    transpose(a, n);
}

} // namespace grin
