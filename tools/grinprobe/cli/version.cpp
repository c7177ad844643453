// version.cpp -- what a bug report needs: the version, the compiler, the
// target and the floating-point flags, of the workbench and of the plug-in
// built beside it.  The build passes the flags in; the rest the compiler
// knows.
#include <cfloat>
#include <string>

#include "version.h"

#ifndef GRINPROBE_VERSION
// This and the fallbacks below must be string literals, as must whatever the build passes:
// version_text() joins some of them to neighbouring literals.
#define GRINPROBE_VERSION "unknown"
#endif
#ifndef GRINPROBE_BUILD_TYPE
#define GRINPROBE_BUILD_TYPE "unknown"
#endif
#ifndef GRINPROBE_CXX_FLAGS
#define GRINPROBE_CXX_FLAGS ""
#endif
#ifndef GRINPROBE_PLUGIN_FP_FLAGS
#define GRINPROBE_PLUGIN_FP_FLAGS ""
#endif

namespace grin {

namespace {

std::string compiler()
{
#if defined(__clang__)
    // Clang is tested first because it defines __GNUC__ as well.
    return "clang " __clang_version__;
#elif defined(__GNUC__)
    const std::string version = std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
                                std::to_string(__GNUC_PATCHLEVEL__);
    // __VERSION__ is added only when it says more than the three numbers: a plain "13.2.0" is not
    // repeated, while one with a distributor's suffix follows in brackets.
    return "GCC " + version + (version == __VERSION__ ? "" : " (" __VERSION__ ")");
#else
    return "unknown";
#endif
}

std::string target()
{
    // The preprocessor leaves exactly one literal to end this statement. It names the processor
    // compiled for, not the one found at run time.
    std::string cpu =
#if defined(__x86_64__) || defined(_M_X64)
        "x86-64";
#elif defined(__i386__) || defined(_M_IX86)
        "x86 (32-bit)";
#elif defined(__aarch64__)
        "arm64";
#else
        "unknown processor";
#endif
    std::string os =
#if defined(_WIN32)
        "Windows";
#elif defined(__linux__)
        "Linux";
#elif defined(__APPLE__)
        "macOS";
#else
        "unknown system";
#endif
    return cpu + " " + os;
}

std::string arithmetic()
{
    // These macros reflect the flags this source file is compiled with, so the line holds for the
    // workbench only as far as its other sources share them.
    std::string text = "FLT_EVAL_METHOD " + std::to_string(FLT_EVAL_METHOD);
#if defined(__SSE2_MATH__)
    // Tested before __i386__, because a 32-bit x86 build can also do its arithmetic in SSE2. Other
    // processors add nothing here.
    text += ", SSE2 doubles";
#elif defined(__i386__)
    text += ", x87 doubles";
#endif
#if defined(__FAST_MATH__)
    text += ", fast-math ON";
#else
    text += ", no fast-math";
#endif
#if defined(__FP_FAST_FMA)
    text += ", FMA available";
#endif
    return text;
}

} // namespace

std::string version_text()
{
    const std::string workbench_flags = GRINPROBE_CXX_FLAGS;
    const std::string plugin_flags = GRINPROBE_PLUGIN_FP_FLAGS;
    // Adjacent literals are joined before any + applies, so the first + already has a std::string
    // on its right.
    return "grinprobe " GRINPROBE_VERSION ", the host workbench of the tolm_udg_sph GRIN plug-in\n"
           "compiler        " + compiler() + "\n"
           "target          " + target() + "\n"
           "build type      " GRINPROBE_BUILD_TYPE "\n"
           "workbench flags " + (workbench_flags.empty() ? "(none)" : workbench_flags) + "\n"
           "  arithmetic    " + arithmetic() + "\n"
           "plug-in flags   " + (plugin_flags.empty() ? "(none)" : plugin_flags) + "\n";
}

} // namespace grin
