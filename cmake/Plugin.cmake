# How the plug-in module is built: its exact file name, what it exports and
# what it may depend on at run time.

target_compile_features(tolm_udg_sph PRIVATE cxx_std_17)
target_include_directories(tolm_udg_sph PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

# The host looks the module up as tolm_udg_sph.so / tolm_udg_sph.dll: no "lib".
set_target_properties(tolm_udg_sph PROPERTIES
  PREFIX ""
  IMPORT_PREFIX ""
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
# No VERSION or SOVERSION: one file, named like the module (and its soname),
# with no versioned copies or links beside it.

# Only the exported functions carry the export mark.
target_compile_definitions(tolm_udg_sph PRIVATE TOLM_UDG_SPH_BUILDING)
# Nothing here throws or asks for a type at run time.
target_compile_options(tolm_udg_sph PRIVATE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-fno-exceptions -fno-rtti>)

tolm_udg_sph_exact_fp(tolm_udg_sph)

if(WIN32)
  # Exported by name, undecorated, from a reviewed list; and no libgcc,
  # libstdc++ or libwinpthread DLL beside it: a host's folder has none.
  target_sources(tolm_udg_sph PRIVATE src/tolm_udg_sph.def)
  # File and product version, description and original name, as Windows
  # shows them in the file's properties; compiled by windres.
  enable_language(RC)
  configure_file(src/tolm_udg_sph.rc.in ${PROJECT_BINARY_DIR}/tolm_udg_sph.rc @ONLY)
  target_sources(tolm_udg_sph PRIVATE ${PROJECT_BINARY_DIR}/tolm_udg_sph.rc)
  target_link_options(tolm_udg_sph PRIVATE -static-libgcc -static-libstdc++ -Wl,--kill-at)
else()
  # The reviewed export list, and no DT_NEEDED beyond the C library.
  target_link_options(tolm_udg_sph PRIVATE
    "LINKER:--version-script=${PROJECT_SOURCE_DIR}/src/tolm_udg_sph.map"
    "LINKER:--as-needed")
  # Every symbol resolved at link time, except in a sanitizer build, whose
  # instrumentation calls resolve in the program that loads the module.
  if(NOT TOLM_UDG_SPH_SANITIZER)
    target_link_options(tolm_udg_sph PRIVATE "LINKER:-z,defs")
  endif()
  set_property(TARGET tolm_udg_sph APPEND PROPERTY LINK_DEPENDS
    "${PROJECT_SOURCE_DIR}/src/tolm_udg_sph.map")
endif()
