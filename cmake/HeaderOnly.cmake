# Header-only libraries the workbench uses, from the build machine's Debian
# packages, for the native and the cross builds alike.
#
#   tolm_udg_sph_header_library(TARGET HEADER [PACKAGE] [FOLDERS folder...])
#
# Natively TARGET comes from PACKAGE's CMake config when given.  A cross
# build copies the folder that holds HEADER into the build tree, and the
# FOLDERS beside it (Eigen's unsupported/, for its FFT module), so that
# the cross compiler sees that library without the host's other headers.
# Where the library is not found there is no TARGET; the caller says so.
function(tolm_udg_sph_header_library target header)
  cmake_parse_arguments(PARSE_ARGV 2 library "" "" "FOLDERS")
  if(TARGET ${target})
    return()
  endif()
  if(library_UNPARSED_ARGUMENTS AND NOT CMAKE_CROSSCOMPILING)
    find_package(${library_UNPARSED_ARGUMENTS} CONFIG QUIET)
    return()
  endif()
  string(MAKE_C_IDENTIFIER "${target}" id)
  find_path(TOLM_UDG_SPH_INCLUDE_${id} ${header} PATH_SUFFIXES eigen3 NO_CMAKE_FIND_ROOT_PATH)
  if(NOT TOLM_UDG_SPH_INCLUDE_${id})
    return()
  endif()
  string(REGEX REPLACE "/.*" "" top "${header}")
  set(copy ${CMAKE_BINARY_DIR}/header-only/${id})
  foreach(folder IN ITEMS ${top} ${library_FOLDERS})
    file(COPY ${TOLM_UDG_SPH_INCLUDE_${id}}/${folder} DESTINATION ${copy})
  endforeach()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} INTERFACE ${copy})
endfunction()
