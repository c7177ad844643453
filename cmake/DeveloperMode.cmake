# Settings for the project's own tests, tools and benchmarks (not the plug-in).

if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Test programs and the workbench carry their runtime, so they run under
  # Wine or on a bare Windows machine without MinGW's DLLs beside them.
  add_link_options(-static)
endif()

if(CMAKE_CROSSCOMPILING AND WIN32 AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(TOLM_UDG_SPH_WINE wine)
  if(TOLM_UDG_SPH_WINE)
    # A Wine prefix of the build tree's own, quiet; the output through files
    # (run-under-wine.sh says why).
    set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
      sh ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh ${TOLM_UDG_SPH_WINE})
  endif()
endif()

# Windows test programs run only where there is something to run them.
if(NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR)
  set(TOLM_UDG_SPH_CAN_RUN_TESTS ON)
else()
  set(TOLM_UDG_SPH_CAN_RUN_TESTS OFF)
  message(WARNING "No way to run ${CMAKE_SYSTEM_NAME} programs here (install wine): tests are built, not run")
endif()

# The workbench's libraries: it writes its JSON with nlohmann::json, solves
# the least squares of fit with Eigen (and the image's FFT with Eigen's
# unsupported/ FFT module) and deflates its pictures' images
# with zlib (its static library on Windows, so that grinprobe.exe needs no
# zlib DLL beside it).  Found here, at the top, so that the tools and the
# tests see the same targets.  Without one of them the workbench, and all
# that is built on it (tests, benchmarks, fuzz targets), is left out.
option(TOLM_UDG_SPH_WORKBENCH "Build grinprobe, the workbench, and its tests (needs nlohmann-json, Eigen, zlib)" ON)
if(TOLM_UDG_SPH_WORKBENCH)
  include(${CMAKE_CURRENT_LIST_DIR}/HeaderOnly.cmake)
  tolm_udg_sph_header_library(nlohmann_json::nlohmann_json nlohmann/json.hpp nlohmann_json)
  tolm_udg_sph_header_library(Eigen3::Eigen Eigen/Dense Eigen3 FOLDERS unsupported)
  if(WIN32)
    set(ZLIB_USE_STATIC_LIBS ON)
  endif()
  find_package(ZLIB QUIET)

  set(missing "")
  if(NOT TARGET nlohmann_json::nlohmann_json)
    list(APPEND missing nlohmann-json3-dev)
  endif()
  if(NOT TARGET Eigen3::Eigen)
    list(APPEND missing libeigen3-dev)
  endif()
  if(NOT ZLIB_FOUND)
    if(WIN32)
      list(APPEND missing libz-mingw-w64-dev)
    else()
      list(APPEND missing zlib1g-dev)
    endif()
  endif()
  if(missing)
    list(JOIN missing " " missing)
    message(WARNING "The workbench (grinprobe), the tests, the benchmarks and the fuzz targets are "
                    "not built: their libraries are missing (apt-get install ${missing}, or "
                    "scripts/install-deps.sh build). The plug-in builds alone.")
    set(TOLM_UDG_SPH_WORKBENCH OFF)
  endif()
endif()
