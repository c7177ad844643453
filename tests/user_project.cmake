# Configures, builds and tests the whole project -- module, workbench, test
# programs -- with a user's flags, in a folder of its own.  Run by ctest as
# project.user_fast; the same tests as the build that runs it must pass.
#   cmake -D SOURCE_DIR=... -D WORK_DIR=... -D GENERATOR=...
#         -D COMPILER=... (or -D TOOLCHAIN=FILE) -D FLAGS=... -P user_project.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}")
  endif()
endfunction()

if(TOOLCHAIN)
  set(compiler -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
else()
  set(compiler -DCMAKE_CXX_COMPILER=${COMPILER})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=Release
    ${compiler}
    "-DCMAKE_CXX_FLAGS=${FLAGS}"
    # This build is the whole-project check itself; the module-only user
    # builds and the benchmarks (which have no tests) are left out.
    -DTOLM_UDG_SPH_USER_FLAG_BUILDS=OFF
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
run(${CMAKE_COMMAND} --build ${WORK_DIR})
run(${CMAKE_CTEST_COMMAND} --test-dir ${WORK_DIR} --output-on-failure --no-tests=error -j 4)
