// fit.h -- the spherical profile that comes closest to wanted indices.
//
// For a fixed k the index is linear in its terms,
//
//     n(r) = n0 + a1 r + a2 r^2 + a3 r^3 + a4 r^4,
//
// so the terms that best match points (r_i, n_i) with weights w_i >= 0,
// those that minimise  sum_i w_i (n(r_i) - n_i)^2,  solve a linear least-
// squares problem in the terms not held at given values.  The columns are
// the powers of s = r / r_scale, all of order one for s in [0, 1]; the
// weights scale the rows by sqrt(w_i).  Points arrive one at a time and are
// folded, a block at a time, into the triangular factor of a QR
// decomposition of the whole problem, so a million points need no more
// memory than a dozen.
#ifndef GRINPROBE_FIT_H
#define GRINPROBE_FIT_H

#include <array>
#include <cstddef>
#include <vector>

namespace grin {

// The five terms of the profile, in the order of the arguments n0, a1..a4.
inline constexpr int term_count = 5;
inline constexpr std::array<const char *, term_count> term_names = {"n0", "a1", "a2", "a3", "a4"};

// The terms held at given values; the others are fitted.
struct HeldTerms {
    std::array<bool, term_count> held{};
    std::array<double, term_count> value{};

    int free_count() const
    {
        int free = 0;
        for (const bool h : held)
            free += h ? 0 : 1;
        return free;
    }
};

struct FitResult {
    std::array<double, term_count> terms{}; // n0, a1, a2, a3, a4; held terms exactly as given
    // Largest over smallest singular value of the weighted, scaled problem
    // in the free terms: about the number of digits lost is its log10.
    // Infinite when the points do not determine the free terms at all.
    double condition = 0;
};

class ProfileFit {
public:
    // r_scale > 0: the largest r of the points, so that s stays in [0, 1].
    ProfileFit(const HeldTerms &held, double r_scale);

    // One point; a weight of 0 adds nothing.
    void add(double r, double n, double weight);

    // Points with a weight above 0.
    std::size_t points() const { return points_; }

    // The least-squares terms of the points so far.  With fewer points than
    // free terms, or points that do not tell the free terms apart, the
    // condition says so and the free terms are one solution of many.
    FitResult solve();

private:
    void fold(); // the buffered rows into the triangle

    HeldTerms held_;
    double r_scale_;
    int free_;
    std::size_t points_ = 0;
    // Row-major, free + 1 columns: the upper triangle R of [A b] so far,
    // free + 1 square (A = Q R), and the rows
    // [sqrt(w) s^j ... | sqrt(w) (n - held part)] not yet folded into it.
    std::vector<double> triangle_;
    std::vector<double> rows_;
    int buffered_ = 0;
};

} // namespace grin

#endif
