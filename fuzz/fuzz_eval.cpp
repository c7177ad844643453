// fuzz_eval -- the evaluator of the module built beside this program, loaded
// by path as a host loads it, given every bit pattern of its nine reals.
//
// Input: the first 72 bytes are n0, a1, a2, a3, a4, k, x, y, z in the host's
// byte order (missing bytes are zero).  A 73rd byte, if present, steers the
// input onto the two places where the arithmetic divides by zero, which
// random bits would almost never hit:
//   bit 0: the point at the centre: x and y become zeros (keeping their
//          signs) and z becomes 1/k;
//   bit 1: k becomes a zero of its own sign.
//
// Every buffer is a heap block of exactly its size, so AddressSanitizer
// (the module is built with it too) sees any access outside it; the
// reserved argument is a block of size zero, which no access may touch.
// For each input:
//   - the call reads its nine inputs without changing them and writes all
//     four outputs;
//   - a second call gives the same bits;
//   - the results are those of the profile arithmetic compiled into this
//     program with the same exact flags (any NaN matching any NaN);
//   - at the centre (x = y = 0, z == 1/k, k != 0, z finite) the vector is
//     three NaNs (the unit vector is 0/0), and with a1..a4 finite n is n0
//     (every other term is a coefficient times +-0);
//   - at k = +-0 the vector is three NaNs and n is not finite: r is +inf or
//     NaN, so a4 r r r r and hence n are infinite or NaN, s = n n' is too,
//     and each component is +-0 * s, NaN * s or inf / inf.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "plugin.h"
#include "sph_profile.h"

namespace {

std::unique_ptr<grin::Plugin> module;

// A signalling NaN: the arithmetic only ever produces quiet ones, so an
// output slot still holding it was not written.
constexpr std::uint64_t canary = 0x7ff4deadbeef5a5aULL;

void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_eval: %s\n", what);
    std::abort();
}

std::uint64_t bits(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

bool same(double expected, double actual)
{
    return std::isnan(expected) ? std::isnan(actual) : bits(expected) == bits(actual);
}

// Heap blocks of exactly `count` reals.
struct Reals {
    explicit Reals(std::size_t count) : values(new double[count]), size(count) {}
    std::unique_ptr<double[]> values;
    std::size_t size;
    double &operator[](std::size_t i) { return values[i]; }
    void fill_canary()
    {
        for (std::size_t i = 0; i < size; ++i)
            std::memcpy(&values[i], &canary, sizeof canary);
    }
};

struct Results {
    Results() : n(1), ngradn(3)
    {
        n.fill_canary();
        ngradn.fill_canary();
    }
    Reals n, ngradn;
};

void call(const Reals &n0, const Reals &coef, const Reals &xyz, Results &out)
{
    const std::unique_ptr<unsigned char[]> reserved(new unsigned char[0]);
    module->evaluator()(reserved.get(), n0.values.get(), coef.values.get(), xyz.values.get(),
                        out.n.values.get(), out.ngradn.values.get());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *from_env = std::getenv("TOLM_UDG_SPH_MODULE");
    const char *path = from_env && *from_env ? from_env : TOLM_UDG_SPH_MODULE_PATH;
    try {
        module = std::make_unique<grin::Plugin>(path);
    } catch (const grin::PluginError &e) {
        std::fprintf(stderr, "fuzz_eval: error: loading plug-in: %s\n", e.what());
        std::exit(1);
    }
    // The type query writes four bytes: a block of four holds them.
    const std::unique_ptr<char[]> tag(new char[4]);
    module->type_query()(tag.get());
    if (std::memcmp(tag.get(), "GRN", 4) != 0)
        fail("type tag is not \"GRN\\0\"");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    double v[9] = {};
    std::memcpy(v, data, size < sizeof v ? size : sizeof v);
    const unsigned steer = size > sizeof v ? data[sizeof v] : 0;
    double &k = v[5], &x = v[6], &y = v[7], &z = v[8];
    if (steer & 2)
        k = std::copysign(0.0, k);
    if (steer & 1) {
        x = std::copysign(0.0, x);
        y = std::copysign(0.0, y);
        z = 1.0 / k;
    }

    Reals n0(1), coef(5), xyz(3);
    n0[0] = v[0];
    for (std::size_t i = 0; i < 5; ++i)
        coef[i] = v[1 + i];
    for (std::size_t i = 0; i < 3; ++i)
        xyz[i] = v[6 + i];

    Results first, second;
    call(n0, coef, xyz, first);
    call(n0, coef, xyz, second);

    if (bits(n0[0]) != bits(v[0]) || std::memcmp(coef.values.get(), v + 1, 5 * sizeof(double)) != 0 ||
        std::memcmp(xyz.values.get(), v + 6, 3 * sizeof(double)) != 0)
        fail("an input changed");
    const double out[4] = {first.n[0], first.ngradn[0], first.ngradn[1], first.ngradn[2]};
    for (double r : out)
        if (bits(r) == canary)
            fail("an output was not written");
    if (std::memcmp(first.n.values.get(), second.n.values.get(), sizeof(double)) != 0 ||
        std::memcmp(first.ngradn.values.get(), second.ngradn.values.get(), 3 * sizeof(double)) != 0)
        fail("two calls gave different bits");

    const sph_profile_result p = sph_profile(v[0], v[1], v[2], v[3], v[4], k, x, y, z);
    if (!same(p.n, out[0]) || !same(p.ngradn[0], out[1]) || !same(p.ngradn[1], out[2]) ||
        !same(p.ngradn[2], out[3]))
        fail("results differ from the profile arithmetic");

    const bool all_nan = std::isnan(out[1]) && std::isnan(out[2]) && std::isnan(out[3]);
    if (k == 0) {
        if (!all_nan)
            fail("k = 0: the vector is not three NaNs");
        if (std::isfinite(out[0]))
            fail("k = 0: n is finite");
    } else if (x == 0 && y == 0 && std::isfinite(z) && z == 1.0 / k) {
        if (!all_nan)
            fail("at the centre: the vector is not three NaNs");
        const bool terms_finite = std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3]) &&
                                  std::isfinite(v[4]);
        if (terms_finite && !(out[0] == v[0] || (std::isnan(v[0]) && std::isnan(out[0]))))
            fail("at the centre: n is not n0");
    }
    return 0;
}
