// trial_stream.cpp -- SplitMix64 as a counter-based generator, and the two
// distributions of the errors.
#include "trial_stream.h"

namespace grin {

namespace {

constexpr std::uint64_t gamma = 0x9e3779b97f4a7c15u; // 2^64 / golden ratio, odd

// SplitMix64's output function (Steele, Lea and Flood, 2014).
std::uint64_t mix(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

} // namespace

// key = mix(mix(mix(seed + g) + (trial + 1) g) + (parameter + 1) g): each
// input folded in through the mixer, so that neighbouring trials and
// parameters start far apart.
TrialStream::TrialStream(std::uint64_t seed, std::uint64_t trial, std::uint64_t parameter)
    : key_(mix(mix(mix(seed + gamma) + (trial + 1) * gamma) + (parameter + 1) * gamma))
{
}

std::uint64_t TrialStream::next_word()
{
    ++counter_;
    return mix(key_ + counter_ * gamma);
}

double TrialStream::next_unit() { return static_cast<double>(next_word() >> 11) * 0x1p-53; }

double TrialStream::next_symmetric() { return 2 * next_unit() - 1; }

// von Neumann (1951): with u0 = a, draw u1, u2, ... while they fall; the
// run's length n (the first u_n > u_{n-1}) has P(n > k) = a^k / k!, so n
// is odd with probability sum_k (-a)^k / k! = exp(-a).
bool TrialStream::accept_exp_minus(double a)
{
    double previous = a;
    for (unsigned n = 1;; ++n) {
        const double u = next_unit();
        if (u > previous)
            return n % 2 == 1;
        previous = u;
    }
}

double TrialStream::next_truncated_normal()
{
    for (;;) {
        const double x = 2 * next_symmetric(); // exact
        const double half = x * x / 4;          // x^2/2 = 2 half, each half in [0, 1]
        if (accept_exp_minus(half) && accept_exp_minus(half))
            return x;
    }
}

double draw_error(TrialStream &stream, Distribution distribution, double delta)
{
    if (distribution == Distribution::uniform)
        return delta * stream.next_symmetric();
    return delta / 2 * stream.next_truncated_normal();
}

} // namespace grin
