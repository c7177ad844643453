# The command line and its non-tracing commands.  In-process: the readers,
# the argument parser and the checks (against faulty plug-ins built into the
# test).  As a process: the built grinprobe against our module and the
# fixture plug-ins of tests/fixtures, under Wine for the Windows builds.

# The fixture plug-ins, built for this target beside the tests.
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/fixtures ${CMAKE_BINARY_DIR}/tests/fixtures)

add_executable(grinprobe_unit_test
  test_main.cpp
  parse_test.cpp
  cli_parse_test.cpp
  check_test.cpp
  output_file_test.cpp
  table_test.cpp
  worker_protocol_test.cpp)
target_link_libraries(grinprobe_unit_test PRIVATE grinprobe_core GTest::gtest)

add_executable(cli_test test_main.cpp cli_test.cpp process.cpp)
target_link_libraries(cli_test PRIVATE grinprobe_core GTest::gtest)
target_compile_definitions(cli_test PRIVATE
  GRINPROBE_PATH="$<TARGET_FILE:grinprobe>"
  GRIN_MODULE_PATH="$<TARGET_FILE:tolm_udg_sph>"
  GRIN_FIXTURE_DIR="${GRIN_FIXTURE_DIR}"
  GRIN_MODULE_SUFFIX="${CMAKE_SHARED_MODULE_SUFFIX}")
add_dependencies(cli_test grinprobe tolm_udg_sph grin_fixtures)

if(TOLM_UDG_SPH_CAN_RUN_TESTS)
  add_test(NAME grinprobe.unit COMMAND grinprobe_unit_test)
  set_tests_properties(grinprobe.unit PROPERTIES ${wine_fixture} TIMEOUT 300)

  # One test per group of invocations, so that they run side by side, each
  # in a folder of its own for the files it writes.
  set(groups CliHelp CliInfo CliEval CliCheck CliFaults CliTrace CliFocus CliBench CliJson CliFit)
  if(NOT WIN32)
    list(APPEND groups CliOutput) # /dev/full
  endif()
  foreach(group IN LISTS groups)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/cli/${group})
    file(MAKE_DIRECTORY ${dir})
    add_test(NAME grinprobe.cli.${group} COMMAND cli_test --gtest_filter=${group}.*
             WORKING_DIRECTORY ${dir})
    set_tests_properties(grinprobe.cli.${group} PROPERTIES ${wine_fixture} TIMEOUT 300)
  endforeach()
  if(TOLM_UDG_SPH_SANITIZER)
    # A faulty fixture's crash must end the worker by its signal, as in a
    # plain build, not by the sanitizer's report and exit status 1.
    set_tests_properties(grinprobe.cli.CliFaults PROPERTIES
      ENVIRONMENT "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0;TSAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0")
  endif()
endif()
