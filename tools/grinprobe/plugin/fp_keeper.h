// fp_keeper.h -- the workbench's floating-point control state kept through
// the plug-in's calls.  A plug-in that changes the rounding, flush-to-zero,
// denormals-are-zero, an exception mask or (32-bit x86) the x87 control
// word would change the workbench's own arithmetic after it: how numbers
// are read, traced and printed.  Once keeping is on, the state is read
// after every call into the plug-in (stmxcsr and a compare, about a
// nanosecond), and put back where the call changed it, on the thread that
// made the call.  The first change is kept, to be named at the end.
//
// check judges the state itself (check_fpenv.cpp) and does not keep it.
#ifndef GRINPROBE_FP_KEEPER_H
#define GRINPROBE_FP_KEEPER_H

#include <array>
#include <string>

#include "call_board.h"
#include "fp_control.h"

namespace grin {

// From now on, the state of every call's thread is put back to `reference`
// after each call.  Before any call and any thread of the workbench's.
void keep_fp_control(const FpControl &reference);

// "in call 2002 of its thread, at (0.4, 0, 0): SSE rounding changed from
// to nearest to toward zero", for the first call that changed the state;
// "" if none did.
std::string first_fp_change();

namespace fp_keeper_detail {
extern bool keeping;
extern FpControl reference;
void put_back(const FpControl &found, const char *where, const std::array<double, 3> *point);
} // namespace fp_keeper_detail

// After a call into the plug-in, still inside its PluginCall; `where` for a
// call without a point ("while loading").
inline void keep_fp_after_call(const char *where, const std::array<double, 3> *point = nullptr)
{
    if (!fp_keeper_detail::keeping)
        return;
    const FpControl now = read_fp_control();
    if (now != fp_keeper_detail::reference)
        fp_keeper_detail::put_back(now, where, point);
}

} // namespace grin

#endif
