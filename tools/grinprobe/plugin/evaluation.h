// evaluation.h -- one call of a plug-in's evaluator, made the one careful
// way every caller here makes it.
//
// The plug-in is given copies of the profile and the point, so that one
// that writes to its inputs changes neither later calls nor what is shown.
// Its outputs sit in room to spare, so that one that writes beyond them
// (the outputs check finds it) cannot overrun the caller's stack.  The
// call is marked on the call board (progress.h) with its point, so that a
// watching parent can time it and name it; anything it throws is caught at
// the call, and the floating-point state put back if it changed it
// (fp_keeper.h).
#ifndef GRINPROBE_EVALUATION_H
#define GRINPROBE_EVALUATION_H

#include <array>

#include "fp_keeper.h"
#include "plugin_abi.h"
#include "plugin_exception.h"
#include "profile.h"
#include "progress.h"

namespace grin {

// What one call gave: the index and n grad n.
struct Evaluation {
    double n;
    std::array<double, 3> ngradn;
};

inline Evaluation evaluate(EvaluatorFn evaluator, const Profile &profile, const std::array<double, 3> &point,
                           void *reserved = nullptr)
{
    const double n0 = profile.n0;
    const std::array<double, 5> coef = profile.coef;
    const std::array<double, 3> xyz = point;
    // n at room[8], n grad n at room[14..16]; zero if the plug-in writes none.
    double room[24];
    room[8] = room[14] = room[15] = room[16] = 0;
    call_plugin([&] {
        const PluginCall call(point);
        catch_plugin_throw([&] { evaluator(reserved, &n0, coef.data(), xyz.data(), &room[8], &room[14]); });
        keep_fp_after_call("in a call", &point);
    });
    // Read back one by one: the plug-in stores each as a double, and a wider
    // load of two of them (what the compiler would make of the copy) waits
    // for both stores to reach the cache instead of taking their values on
    // the way, some 7 ns a call in a tracer's chain of dependent calls.
    const volatile double *out = room;
    return {out[8], {out[14], out[15], out[16]}};
}

} // namespace grin

#endif
