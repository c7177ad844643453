# Settings for the project's own tests, tools and benchmarks (not the plug-in).

if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Test programs and the workbench carry their runtime, so they run under
  # Wine or on a bare Windows machine without MinGW's DLLs beside them.
  add_link_options(-static)
endif()

if(CMAKE_CROSSCOMPILING AND WIN32 AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(TOLM_UDG_SPH_WINE wine)
  if(TOLM_UDG_SPH_WINE)
    # A Wine prefix of the build tree's own, quiet.
    set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
      ${TOLM_UDG_SPH_WINE})
  endif()
endif()

# Windows test programs run only where there is something to run them.
if(NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR)
  set(TOLM_UDG_SPH_CAN_RUN_TESTS ON)
else()
  set(TOLM_UDG_SPH_CAN_RUN_TESTS OFF)
  message(WARNING "No way to run ${CMAKE_SYSTEM_NAME} programs here (install wine): tests are built, not run")
endif()

# The workbench writes its JSON with nlohmann::json and solves the least
# squares of fit with Eigen; the image's FFT is Eigen's (unsupported/).
# Found here, at the top, so that the tools and the tests see the same
# targets.
include(${CMAKE_CURRENT_LIST_DIR}/HeaderOnly.cmake)
tolm_udg_sph_header_library(nlohmann_json::nlohmann_json nlohmann/json.hpp nlohmann_json)
tolm_udg_sph_header_library(Eigen3::Eigen Eigen/Dense Eigen3 FOLDERS unsupported)
