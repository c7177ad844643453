# The plug-in's results are specified to the last bit, so the flags that the
# arithmetic depends on belong to the library target itself.  They come after
# CMAKE_CXX_FLAGS on the command line, so they win over whatever a user's
# toolchain file or cache brings (-O3 -march=native, -ffast-math, x87 math).

include(CheckCXXSourceCompiles)

check_cxx_source_compiles("
#if !defined(__i386__) && !defined(__x86_64__)
#error not x86
#endif
int main() { return 0; }" TOLM_UDG_SPH_TARGET_IS_X86)
check_cxx_source_compiles("
#if !defined(__i386__)
#error not 32-bit x86
#endif
int main() { return 0; }" TOLM_UDG_SPH_TARGET_IS_X86_32)

function(tolm_udg_sph_exact_fp target)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(WARNING "${target}: no exact floating-point flags known for ${CMAKE_CXX_COMPILER_ID}")
    return()
  endif()
  target_compile_options(${target} PRIVATE
    # Undo -ffast-math / -Ofast: no reassociation, reciprocals or finite-only folding.
    -fno-fast-math
    # sqrt is the one correctly rounded instruction, not a call behind an errno branch.
    -fno-math-errno
    # a * b + c stays two roundings; never a fused multiply-add.
    -ffp-contract=off)
  if(TOLM_UDG_SPH_TARGET_IS_X86)
    target_compile_options(${target} PRIVATE
      # Double arithmetic in SSE2 registers; x87 would round to 64-bit mantissas first.
      -msse2 -mfpmath=sse)
  endif()
  if(TOLM_UDG_SPH_TARGET_IS_X86_32)
    # 32-bit hosts guarantee only 4-byte stack alignment; realign where SSE needs 16.
    target_compile_options(${target} PRIVATE -mstackrealign)
  endif()
  # -ffast-math at link time adds crtfastmath.o, which sets flush-to-zero for
  # the whole host process when the module is loaded.
  target_link_options(${target} PRIVATE -fno-fast-math -fno-unsafe-math-optimizations)
endfunction()
