# Configures, builds and tests the whole project -- module, workbench, test
# programs -- with a user's flags, in a folder of its own.  Run by ctest as
# project.user_fast; the same tests as the build that runs it must pass.
# Then its workbench and this build's (GRINPROBE, run through EMULATOR where
# it is a Windows program) run the same commands on the same module: the
# user's flags must not change one byte of what they print.
#   cmake -D SOURCE_DIR=... -D WORK_DIR=... -D GENERATOR=...
#         -D COMPILER=... (or -D TOOLCHAIN=FILE) -D FLAGS=...
#         -D GRINPROBE=... -D MODULE=... [-D EMULATOR=...] -P user_project.cmake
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

# The workbench's arithmetic: rays, focus, the image's FFT, a fit.
get_filename_component(suffix "${GRINPROBE}" LAST_EXT)
if(NOT suffix STREQUAL ".exe")
  set(suffix "")
endif()
set(user_grinprobe ${WORK_DIR}/tools/grinprobe${suffix})
# One command a line, its words apart by spaces (no word has one).
set(commands
  "trace MODULE --ball 2 --fan 15 --format csv"
  "focus MODULE --ball 2 --format json"
  "image MODULE --ball 2 --aperture 0.6 --format json"
  "fit MODULE --law luneburg --radius 2 --format json")
foreach(words IN LISTS commands)
  string(REPLACE "MODULE" "${MODULE}" words "${words}")
  separate_arguments(args UNIX_COMMAND "${words}")
  execute_process(COMMAND ${EMULATOR} ${GRINPROBE} ${args} RESULT_VARIABLE ours_status OUTPUT_VARIABLE ours)
  execute_process(COMMAND ${EMULATOR} ${user_grinprobe} ${args} RESULT_VARIABLE users_status OUTPUT_VARIABLE users)
  if(NOT ours_status EQUAL 0 OR NOT users_status EQUAL 0)
    message(FATAL_ERROR "grinprobe ${words}: exit ${ours_status} here, ${users_status} with the user's flags")
  endif()
  if(NOT ours STREQUAL users)
    message(FATAL_ERROR "grinprobe ${words}: the user's flags changed the output:\n${ours}\n---\n${users}")
  endif()
  message(STATUS "grinprobe ${words}: the same bytes with the user's flags")
endforeach()
