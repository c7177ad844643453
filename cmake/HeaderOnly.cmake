# Header-only libraries the workbench uses, from the build machine's Debian
# packages, for the native and the cross builds alike.
#
#   tolm_udg_sph_header_library(TARGET HEADER [PACKAGE])
#
# Natively TARGET comes from PACKAGE's CMake config when given.  A cross
# build copies the folder that holds HEADER into the build tree, so that
# the cross compiler sees that library without the host's other headers.
# Where the library is not found there is no TARGET; the caller says so.
function(tolm_udg_sph_header_library target header)
  if(TARGET ${target})
    return()
  endif()
  if(ARGC GREATER 2 AND NOT CMAKE_CROSSCOMPILING)
    find_package(${ARGV2} CONFIG QUIET)
    return()
  endif()
  string(MAKE_C_IDENTIFIER "${target}" id)
  find_path(TOLM_UDG_SPH_INCLUDE_${id} ${header} PATH_SUFFIXES eigen3 NO_CMAKE_FIND_ROOT_PATH)
  if(NOT TOLM_UDG_SPH_INCLUDE_${id})
    return()
  endif()
  string(REGEX REPLACE "/.*" "" top "${header}")
  set(copy ${CMAKE_BINARY_DIR}/header-only/${id})
  file(COPY ${TOLM_UDG_SPH_INCLUDE_${id}}/${top} DESTINATION ${copy})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} INTERFACE ${copy})
endfunction()
