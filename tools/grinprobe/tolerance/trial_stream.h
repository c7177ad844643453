// trial_stream.h -- the random errors of one trial: a stream of its own for
// each (seed, trial, parameter), so that a trial is the same whichever
// shard or thread draws it, and a parameter's errors do not move when
// another parameter is toleranced too.
//
// Written by hand, not taken from <random>: the standard's engines are
// fixed, but its distributions are not, and differ between the standard
// libraries of Linux and Windows builds.  The words are SplitMix64's
// finaliser of a counter (a bijection of 64-bit words whose outputs pass
// BigCrush); the doubles use only exactly rounded operations, so they are
// the same bits on every target.
#ifndef GRINPROBE_TRIAL_STREAM_H
#define GRINPROBE_TRIAL_STREAM_H

#include <cstdint>

namespace grin {

enum class Distribution { uniform, normal };

class TrialStream {
public:
    TrialStream(std::uint64_t seed, std::uint64_t trial, std::uint64_t parameter);
    // The stream of one key: SplitMix64 seeded with it.
    explicit TrialStream(std::uint64_t key) : key_(key) {}

    // The next 64-bit word: mix(key + i gamma) for the i-th call, i = 1, 2, ...
    // (gamma = 0x9e3779b97f4a7c15)
    std::uint64_t next_word();

    // Uniform in [0, 1): the top 53 bits of a word times 2^-53.
    double next_unit();

    // Uniform in [-1, 1): 2u - 1, exact.
    double next_symmetric();

    // A standard normal deviate truncated at +-2 (sigma 1/2 of the range),
    // by rejection: x uniform in [-2, 2) is kept with probability
    // exp(-x^2/2), decided by von Neumann's comparisons of uniforms (no
    // exp, no log: only comparisons and the exact x^2/2 rounding).
    double next_truncated_normal();

private:
    bool accept_exp_minus(double a); // true with probability exp(-a), 0 <= a <= 1
    std::uint64_t key_;
    std::uint64_t counter_ = 0;
};

// An error within [-delta, delta): uniform, or normal with sigma delta/2
// truncated at +-delta.
double draw_error(TrialStream &stream, Distribution distribution, double delta);

} // namespace grin

#endif
