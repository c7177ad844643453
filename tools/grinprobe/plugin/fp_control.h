// fp_control.h -- the floating-point control state of the calling thread:
// what a plug-in must leave as it found it.
//
// On x86 that is the MXCSR's control bits (rounding, flush-to-zero,
// denormals-are-zero, the six exception masks), and on 32-bit x86 also the
// x87 control word (masks, precision, rounding), which the host's x87 code
// uses.  The MXCSR's six sticky status flags are not control: any
// arithmetic sets them.  Elsewhere, the C rounding mode.
#ifndef GRINPROBE_FP_CONTROL_H
#define GRINPROBE_FP_CONTROL_H

#include <cstdint>
#include <string>

namespace grin {

struct FpControl {
    std::uint32_t mxcsr = 0; // control bits only (status flags cleared)
    std::uint16_t x87 = 0;   // control word, 32-bit x86 only
    int rounding = 0;        // fegetround(), other processors only

    bool operator==(const FpControl &o) const
    {
        return mxcsr == o.mxcsr && x87 == o.x87 && rounding == o.rounding;
    }
    bool operator!=(const FpControl &o) const { return !(*this == o); }
};

FpControl read_fp_control();
void write_fp_control(const FpControl &c);

// What changed from before to after, for people: "flush-to-zero (FTZ)
// set, invalid-operation exceptions unmasked"; empty if nothing did.
std::string fp_control_changes(const FpControl &before, const FpControl &after);

} // namespace grin

#endif
