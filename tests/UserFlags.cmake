# The plug-in built the way a user might build it: their own toolchain file
# and the flags they might bring.  The library target has to keep its
# results exact (and its evaluator straight-line) by itself, so the same
# tests must pass on each of these builds.
#
#   fast:  Linux, Windows 64-bit: -O3 -march=native -ffast-math (FMA where the CPU has it)
#          Windows 32-bit: a plain mingw-w64 toolchain file, x87 math, -ffast-math
#   debug: a Debug build, -O0
#
# And the whole project, test programs and workbench included, configured
# with the fast flags above (with this build's own compiler or toolchain
# file) and tested (project.user_fast): they carry the module's exact
# settings, so the user's flags change nothing they check, and its
# workbench prints the same bytes as this build's.

include(ExternalProject)

# What the module is made of: a user build is built again when one of these
# changes, not on every build.
file(GLOB user_build_inputs CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/CMakeLists.txt ${PROJECT_SOURCE_DIR}/cmake/*.cmake ${PROJECT_SOURCE_DIR}/cmake/*.in
  ${PROJECT_SOURCE_DIR}/src/* ${PROJECT_SOURCE_DIR}/include/* ${CMAKE_CURRENT_SOURCE_DIR}/toolchains/*)

if(WIN32 AND TOLM_UDG_SPH_TARGET_IS_X86_32)
  set(user_toolchain ${CMAKE_CURRENT_SOURCE_DIR}/toolchains/user-mingw-w64-i686.cmake)
  set(user_fast_flags "-O3 -ffast-math -mfpmath=387")
elseif(WIN32)
  set(user_toolchain ${CMAKE_CURRENT_SOURCE_DIR}/toolchains/user-mingw-w64-x86_64.cmake)
  set(user_fast_flags "-O3 -march=native -ffast-math")
else()
  set(user_toolchain "")
  set(user_fast_flags "-O3 -march=native -ffast-math")
endif()

function(tolm_udg_sph_user_build name build_type flags)
  set(build ${CMAKE_CURRENT_BINARY_DIR}/user-${name})
  set(module ${build}/tolm_udg_sph${CMAKE_SHARED_LIBRARY_SUFFIX})
  set(args
    -DCMAKE_BUILD_TYPE=${build_type}
    -DTOLM_UDG_SPH_DEVELOPER_MODE=OFF
    "-DCMAKE_CXX_FLAGS=${flags}")
  if(user_toolchain)
    list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${user_toolchain})
  else()
    list(APPEND args -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER})
  endif()

  ExternalProject_Add(user_${name}_module
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${build}
    CMAKE_ARGS ${args}
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${module})
  ExternalProject_Add_StepDependencies(user_${name}_module build ${user_build_inputs})
  add_dependencies(module_test user_${name}_module)

  if(TOLM_UDG_SPH_CAN_RUN_TESTS)
    add_test(NAME module.user_${name} COMMAND module_test)
    set_tests_properties(module.user_${name} PROPERTIES
      ENVIRONMENT TOLM_UDG_SPH_MODULE=${module}
      LABELS rebuild ${wine_fixture} TIMEOUT 300)
  endif()
  if(TOLM_UDG_SPH_BASH AND CMAKE_OBJDUMP)
    add_test(NAME module.user_${name}.file
      COMMAND ${TOLM_UDG_SPH_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/check_module.sh ${CMAKE_OBJDUMP} ${module})
    set_tests_properties(module.user_${name}.file PROPERTIES LABELS rebuild)
  endif()
endfunction()

tolm_udg_sph_user_build(fast Release "${user_fast_flags}")
tolm_udg_sph_user_build(debug Debug "")

if(TOLM_UDG_SPH_CAN_RUN_TESTS AND NOT TOLM_UDG_SPH_SANITIZER)
  # This build's own compiler or toolchain file, with the user's fast flags.
  if(CMAKE_TOOLCHAIN_FILE)
    set(compiler_arg "-DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}")
  else()
    set(compiler_arg "-DCOMPILER=${CMAKE_CXX_COMPILER}")
  endif()
  add_test(NAME project.user_fast
    COMMAND ${CMAKE_COMMAND}
      -D SOURCE_DIR=${PROJECT_SOURCE_DIR}
      -D WORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/user-project-fast
      -D GENERATOR=${CMAKE_GENERATOR}
      ${compiler_arg}
      "-DFLAGS=${user_fast_flags}"
      -D GRINPROBE=$<TARGET_FILE:grinprobe>
      -D MODULE=$<TARGET_FILE:tolm_udg_sph>
      "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
      -P ${CMAKE_CURRENT_SOURCE_DIR}/user_project.cmake)
  set_tests_properties(project.user_fast PROPERTIES LABELS "rebuild;slow" TIMEOUT 900)
endif()
