// module_under_test.h -- the plug-in module every test loads, as a host does.
//
// The module is opened by path at run time and its functions are looked up
// by name, so the same tests run against the Linux module, both Windows
// DLLs under Wine, and builds made with a user's own flags.  The path is
// the one this test program was built against, unless TOLM_UDG_SPH_MODULE
// names another.
#ifndef TOLM_UDG_SPH_TESTS_MODULE_UNDER_TEST_H
#define TOLM_UDG_SPH_TESTS_MODULE_UNDER_TEST_H

#include <cstdint>
#include <cstring>
#include <string>

#include "plugin.h"

namespace testing_support {

const grin::Plugin &module_under_test();

// One evaluation's results.
struct Eval {
    double n;
    double ngradn[3];
};

inline Eval evaluate(double n0, const double coef[5], const double xyz[3])
{
    Eval e;
    module_under_test().evaluator()(nullptr, &n0, coef, xyz, &e.n, e.ngradn);
    return e;
}

inline std::uint64_t bits(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// "0x1.8p+0 (1.5)": the exact value and a readable one, for failure messages.
std::string describe(double v);

} // namespace testing_support

#endif
