# What `grinprobe --version` reports about the build: the version, the build
# type, the workbench's compiler flags and the plug-in's floating-point flags
# (the options its target carries, which the results depend on).
string(TOUPPER "${CMAKE_BUILD_TYPE}" grinprobe_config)
string(STRIP "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${grinprobe_config}}" grinprobe_cxx_flags)
get_target_property(grinprobe_plugin_options tolm_udg_sph COMPILE_OPTIONS)
if(NOT grinprobe_plugin_options)
  set(grinprobe_plugin_options "")
endif()
# Only what the arithmetic depends on (generator expressions left out).
list(FILTER grinprobe_plugin_options INCLUDE REGEX
  "^-(f(no-)?(fast-math|math-errno|fp-contract|unsafe-math|excess-precision|float-store|rounding-math)|m[a-z0-9=-]+)")
list(JOIN grinprobe_plugin_options " " grinprobe_plugin_fp_flags)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/version.cpp PROPERTIES
  COMPILE_DEFINITIONS
    "GRINPROBE_VERSION=\"${PROJECT_VERSION}\";GRINPROBE_BUILD_TYPE=\"${CMAKE_BUILD_TYPE}\";GRINPROBE_CXX_FLAGS=\"${grinprobe_cxx_flags}\";GRINPROBE_PLUGIN_FP_FLAGS=\"${grinprobe_plugin_fp_flags}\"")
