# The command line and its non-tracing commands.  In-process: the readers,
# the argument parser and the checks (against faulty plug-ins built into the
# test).  As a process: the built grinprobe against our module and the
# fixture plug-ins of tests/fixtures, under Wine for the Windows builds.

# The fixture plug-ins, built for this target beside the tests.
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/fixtures ${CMAKE_BINARY_DIR}/tests/fixtures)

grinprobe_test(grinprobe_unit_test SOURCES
  parse_test.cpp
  csv_line_reader_test.cpp
  cli_parse_test.cpp
  check_test.cpp
  fit_data_test.cpp
  json_output_test.cpp
  output_file_test.cpp
  parallel_for_test.cpp
  table_test.cpp
  picture_file_test.cpp
  worker_protocol_test.cpp)
# The help and the manual say the same (cli_parse_test.cpp).
target_compile_definitions(grinprobe_unit_test PRIVATE GRINPROBE_MANUAL="${PROJECT_SOURCE_DIR}/docs/grinprobe.md")

add_executable(cli_test test_main.cpp cli_test.cpp process.cpp)
# The workbench's own life against hostile plug-ins and surroundings.
target_sources(cli_test PRIVATE cli_lifecycle_faults_test.cpp)
target_link_libraries(cli_test PRIVATE grinprobe_core GTest::gtest)
target_compile_definitions(cli_test PRIVATE
  GRINPROBE_PATH="$<TARGET_FILE:grinprobe>"
  GRIN_MODULE_PATH="$<TARGET_FILE:tolm_udg_sph>"
  GRIN_FIXTURE_DIR="${GRIN_FIXTURE_DIR}"
  GRIN_MODULE_SUFFIX="${CMAKE_SHARED_MODULE_SUFFIX}")
add_dependencies(cli_test grinprobe tolm_udg_sph grin_fixtures)
if(TOLM_UDG_SPH_SANITIZER)
  # A faulty fixture's crash must end the worker by its signal, as in a
  # plain build, not by the sanitizer's report and exit status 1.  And the
  # worker's exit must not wait: ThreadSanitizer sleeps a second at exit
  # while another thread lives (the worker's watch on its parent), which
  # a short --timeout would take for a hang.
  grinprobe_discover(cli_test LABEL process ENVIRONMENT_OF CliFaults
    "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0"
    "TSAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:atexit_sleep_ms=0")
else()
  grinprobe_discover(cli_test LABEL process)
endif()

# The README's quoted commands, their output and its pictures, against the
# program (readme_test.cpp).  Linux only: the bytes are the same on every
# target, which same_on_every_target.sh checks.
if(NOT WIN32)
  add_executable(readme_test test_main.cpp readme_test.cpp process.cpp)
  target_link_libraries(readme_test PRIVATE grinprobe_core GTest::gtest)
  target_compile_definitions(readme_test PRIVATE
    GRINPROBE_PATH="$<TARGET_FILE:grinprobe>"
    GRIN_MODULE_PATH="$<TARGET_FILE:tolm_udg_sph>"
    README_PATH="${PROJECT_SOURCE_DIR}/README.md"
    DOCS_PATH="${PROJECT_SOURCE_DIR}/docs")
  add_dependencies(readme_test grinprobe tolm_udg_sph)
  grinprobe_discover(readme_test)
endif()
