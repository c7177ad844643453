# The plug-in built the way a user might build it: their own toolchain file
# and the most aggressive flags they might bring.  The library target has to
# keep its results exact by itself, so the same tests must pass on this build.
#
#   Linux, Windows 64-bit:  -O3 -march=native -ffast-math (FMA where the CPU has it)
#   Windows 32-bit:         a plain mingw-w64 toolchain file, x87 math, -ffast-math

include(ExternalProject)

if(WIN32 AND TOLM_UDG_SPH_TARGET_IS_X86_32)
  set(user_toolchain ${CMAKE_CURRENT_SOURCE_DIR}/toolchains/user-mingw-w64-i686.cmake)
  set(user_flags "-O3 -ffast-math -mfpmath=387")
elseif(WIN32)
  set(user_toolchain ${CMAKE_CURRENT_SOURCE_DIR}/toolchains/user-mingw-w64-x86_64.cmake)
  set(user_flags "-O3 -march=native -ffast-math")
else()
  set(user_toolchain "")
  set(user_flags "-O3 -march=native -ffast-math")
endif()

set(user_build ${CMAKE_CURRENT_BINARY_DIR}/user-flags)
set(user_module ${user_build}/tolm_udg_sph${CMAKE_SHARED_LIBRARY_SUFFIX})
set(user_args
  -DCMAKE_BUILD_TYPE=Release
  -DTOLM_UDG_SPH_DEVELOPER_MODE=OFF
  "-DCMAKE_CXX_FLAGS=${user_flags}")
if(user_toolchain)
  list(APPEND user_args -DCMAKE_TOOLCHAIN_FILE=${user_toolchain})
else()
  list(APPEND user_args -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER})
endif()

ExternalProject_Add(user_flags_module
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${user_build}
  CMAKE_ARGS ${user_args}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${user_module})
add_dependencies(module_test user_flags_module)

if(TOLM_UDG_SPH_CAN_RUN_TESTS)
  add_test(NAME module.user_flags COMMAND module_test)
  set_tests_properties(module.user_flags PROPERTIES
    ENVIRONMENT TOLM_UDG_SPH_MODULE=${user_module}
    ${wine_fixture} TIMEOUT 300)
endif()
if(TOLM_UDG_SPH_BASH AND CMAKE_OBJDUMP)
  add_test(NAME module.user_flags.file
    COMMAND ${TOLM_UDG_SPH_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/check_module.sh ${CMAKE_OBJDUMP} ${user_module})
endif()
