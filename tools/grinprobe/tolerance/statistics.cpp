// statistics.cpp -- mean, standard deviation, percentiles; Wilson's interval.
#include "statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace grin {

namespace {
// Reduces the values of a run to a distribution, and a count of passes to a fraction with bounds.
// spread_of drops values that are not finite, sums the rest in the order given, and sorts them
// just before handing them to percentile, which relies on ascending input. Statistics that too few
// values cannot define come out as NaN.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
}

double percentile(const std::vector<double> &sorted, double p)
{
    // Must come first: size() is unsigned, so size() - 1 would wrap on an empty vector.
    if (sorted.empty())
        return nan;
    // Five values at p = 90 give rank 3.6: the result lies 0.6 of the way from sorted[3] to
    // sorted[4].
    const double rank = p / 100 * static_cast<double>(sorted.size() - 1);
    const std::size_t below = static_cast<std::size_t>(std::floor(rank));
    if (below + 1 >= sorted.size())
        return sorted.back();
    const double share = rank - static_cast<double>(below);
    return sorted[below] + share * (sorted[below + 1] - sorted[below]);
}

Spread spread_of(const std::vector<double> &values)
{
    std::vector<double> finite;
    for (const double v : values)
        if (std::isfinite(v))
            finite.push_back(v);
    Spread s;
    s.count = static_cast<int>(finite.size());
    double sum = 0;
    for (const double v : finite)
        sum += v;
    s.mean = finite.empty() ? nan : sum / static_cast<double>(finite.size());
    double squares = 0; // about the mean: no cancellation
    for (const double v : finite)
        squares += (v - s.mean) * (v - s.mean);
    s.sd = finite.size() < 2 ? nan : std::sqrt(squares / static_cast<double>(finite.size() - 1));
    std::sort(finite.begin(), finite.end());
    s.p2 = percentile(finite, 2);
    s.p10 = percentile(finite, 10);
    s.p50 = percentile(finite, 50);
    s.p90 = percentile(finite, 90);
    s.p98 = percentile(finite, 98);
    return s;
}

// (p + z^2/2n +- z sqrt(p(1-p)/n + z^2/4n^2)) / (1 + z^2/n).
Yield yield_of(int met, int trials)
{
    Yield y{met, trials, nan, nan, nan};
    if (trials <= 0)
        return y;
    const double n = trials, p = met / n, z = 1.959963984540054, z2 = z * z;
    const double centre = p + z2 / (2 * n);
    const double half = z * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n));
    y.fraction = p;
    // At met = 0 centre and half are equal in exact arithmetic, so rounding could leave a tiny
    // negative bound.
    y.low = std::max(0.0, (centre - half) / (1 + z2 / n));
    y.high = std::min(1.0, (centre + half) / (1 + z2 / n));
    return y;
}

} // namespace grin
