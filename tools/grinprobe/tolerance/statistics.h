// statistics.h -- a figure's distribution over the trials, and a yield with
// its binomial interval.  Sums run in the trials' order, so the bits do not
// depend on how the trials were spread over threads.
#ifndef GRINPROBE_STATISTICS_H
#define GRINPROBE_STATISTICS_H

#include <vector>

namespace grin {

// Over the finite values (count of them); NaN figures where there are none
// (sd: fewer than two).
struct Spread {
    int count = 0;
    double mean, sd; // sd with n - 1
    double p2, p10, p50, p90, p98;
};

// Percentile p of sorted values: linear between the order statistics at
// rank (p / 100)(n - 1), counted from 0 (the common "type 7" rule).
double percentile(const std::vector<double> &sorted, double p);

Spread spread_of(const std::vector<double> &values);

// k successes in n trials: the fraction and Wilson's score interval at
// 95% (z = 1.959963984540054), which, unlike the normal approximation,
// stays within [0, 1] and is not empty at k = 0 or k = n.
struct Yield {
    int met = 0, trials = 0;
    double fraction, low, high;
};
Yield yield_of(int met, int trials);

} // namespace grin

#endif
