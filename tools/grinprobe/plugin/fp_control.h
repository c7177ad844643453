// fp_control.h -- the floating-point control state of the calling thread:
// what a plug-in must leave as it found it.
//
// On x86 that is the MXCSR's control bits (rounding, flush-to-zero,
// denormals-are-zero, the six exception masks) and the x87 control word
// (masks, precision, rounding), which a 32-bit host's own code computes
// with, and on 64-bit Windows mingw-w64's libm.  The MXCSR's six sticky status flags are not control: any
// arithmetic sets them.  Elsewhere, the C rounding mode.
#ifndef GRINPROBE_FP_CONTROL_H
#define GRINPROBE_FP_CONTROL_H

#include <cfenv>
#include <cstdint>
#include <string>

namespace grin {

struct FpControl {
    std::uint32_t mxcsr = 0; // control bits only (status flags cleared)
    std::uint16_t x87 = 0;   // control word, x86 only
    int rounding = 0;        // fegetround(), other processors only

    bool operator==(const FpControl &o) const
    {
        return mxcsr == o.mxcsr && x87 == o.x87 && rounding == o.rounding;
    }
    bool operator!=(const FpControl &o) const { return !(*this == o); }
};

#if defined(__i386__) || defined(__x86_64__)
constexpr std::uint32_t mxcsr_status = 0x3f; // IE DE ZE OE UE PE: sticky flags
#endif

// Inline, for it is read after every call into the plug-in (fp_keeper.h):
// stmxcsr and fnstcw as inline assembly, since the intrinsics would need
// SSE enabled for the whole file and the assembler does not.
inline FpControl read_fp_control()
{
    FpControl c;
#if defined(__i386__) || defined(__x86_64__)
    std::uint32_t mxcsr;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    c.mxcsr = mxcsr & ~mxcsr_status;
    std::uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    c.x87 = cw;
#else
    c.rounding = std::fegetround();
#endif
    return c;
}

void write_fp_control(const FpControl &c);

// What changed from before to after, for people: "flush-to-zero (FTZ)
// set, invalid-operation exceptions unmasked"; empty if nothing did.
std::string fp_control_changes(const FpControl &before, const FpControl &after);

} // namespace grin

#endif
