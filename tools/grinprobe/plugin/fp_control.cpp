// fp_control.cpp -- reading, writing and naming the control bits.
//
// ldmxcsr and fldcw as inline assembly, as stmxcsr and fnstcw are in the
// header.
#include "fp_control.h"

#include <cfenv>

namespace grin {

namespace {

#if defined(__i386__) || defined(__x86_64__)
#define GRIN_X86 1

// The exceptions in the order of their mask bits, MXCSR bit 7 + i and x87 bit i.
const char *const exception_names[6] = {"invalid-operation", "denormal-operand", "division-by-zero",
                                        "overflow", "underflow", "inexact (precision)"};
const char *const rounding_names[4] = {"to nearest", "downward", "upward", "toward zero"};
const char *const precision_names[4] = {"single (24-bit)", "reserved", "double (53-bit)",
                                        "extended (64-bit)"};

void masks_changes(unsigned before, unsigned after, const char *unit, std::string &text)
{
    for (int i = 0; i < 6; ++i) {
        const unsigned bit = 1u << i;
        if ((before & bit) != (after & bit))
            text += (text.empty() ? "" : ", ") + std::string(unit) + exception_names[i] + " exceptions " +
                    ((after & bit) ? "masked" : "unmasked");
    }
}

void field_change(unsigned before, unsigned after, const char *what, const char *const names[4],
                  std::string &text)
{
    if (before != after)
        text += (text.empty() ? "" : ", ") + std::string(what) + " changed from " + names[before] + " to " +
                names[after];
}
#endif

} // namespace

void write_fp_control(const FpControl &c)
{
#if defined(GRIN_X86)
    // Keep the sticky flags as they are; they are not ours to judge.
    std::uint32_t mxcsr;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr = (mxcsr & mxcsr_status) | c.mxcsr;
    asm volatile("ldmxcsr %0" : : "m"(mxcsr));
    std::uint16_t cw = c.x87;
    asm volatile("fnclex\n\tfldcw %0" : : "m"(cw));
#else
    std::fesetround(c.rounding);
#endif
}

std::string fp_control_changes(const FpControl &before, const FpControl &after)
{
    std::string text;
#if defined(GRIN_X86)
    const std::uint32_t b = before.mxcsr, a = after.mxcsr;
    if ((b ^ a) & (1u << 15))
        text += std::string("flush-to-zero (FTZ) ") + ((a >> 15) & 1 ? "set" : "cleared");
    if ((b ^ a) & (1u << 6))
        text += (text.empty() ? "" : ", ") + std::string("denormals-are-zero (DAZ) ") + ((a >> 6) & 1 ? "set" : "cleared");
    masks_changes((b >> 7) & 0x3f, (a >> 7) & 0x3f, "SSE ", text);
    field_change((b >> 13) & 3, (a >> 13) & 3, "SSE rounding", rounding_names, text);
    const unsigned xb = before.x87, xa = after.x87;
    masks_changes(xb & 0x3f, xa & 0x3f, "x87 ", text);
    field_change((xb >> 8) & 3, (xa >> 8) & 3, "x87 precision", precision_names, text);
    field_change((xb >> 10) & 3, (xa >> 10) & 3, "x87 rounding", rounding_names, text);
    // Bits no field above covers (reserved ones).
    if (text.empty() && before != after)
        text = "other control bits changed (MXCSR " + std::to_string(b) + " to " + std::to_string(a) + ")";
#else
    if (before.rounding != after.rounding)
        text = "the rounding mode changed";
#endif
    return text;
}

} // namespace grin
