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
  # A program linked with -Ofast gets crtfastmath.o whatever follows, unless
  # a later -O level replaces it; -O3 is -Ofast without the fast math.
  get_target_property(type ${target} TYPE)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  if(type STREQUAL "EXECUTABLE" AND
     " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}} ${CMAKE_EXE_LINKER_FLAGS} " MATCHES " -Ofast ")
    target_link_options(${target} PRIVATE -O3)
  endif()
endfunction()

# The same settings for every target defined under a folder, its subfolders
# included (the tests' GoogleTest too, where it is built from source): the
# project's own programs then read, compute and check numbers the way the
# module computes them, so a user's flags cannot change what a test checks
# or what the workbench prints.
function(tolm_udg_sph_exact_fp_under dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      tolm_udg_sph_exact_fp(${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    tolm_udg_sph_exact_fp_under(${subdir})
  endforeach()
endfunction()
