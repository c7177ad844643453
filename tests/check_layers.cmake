# The workbench's layers include one way down: a file in a folder of
# tools/grinprobe/ may include the headers of its own folder and of the
# layers that folder's library links, never one above.  The build enforces
# it (each library sees only those headers); this names the offending line
# for people, and catches a path like "../cli/cli.h" that the build would
# let through.  A layer's internal/ folder holds headers of its own: a file
# of another layer that includes one is named too, though it runs down.
#
#   cmake -D SOURCE_DIR=tools/grinprobe -D "LAYERS=io:;trace:io;..." -P check_layers.cmake
#
# LAYERS: each layer, bottom up, as NAME:USES with USES joined by commas.

cmake_minimum_required(VERSION 3.25)
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

set(layers "")
foreach(entry IN LISTS LAYERS)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 layer)
  list(LENGTH parts count)
  set(uses_${layer} "")
  if(count GREATER 1)
    list(GET parts 1 uses)
    string(REPLACE "," ";" uses_${layer} "${uses}")
  endif()
  list(APPEND layers ${layer})
endforeach()

set(problems "")
foreach(layer IN LISTS layers)
  file(GLOB headers RELATIVE ${SOURCE_DIR}/${layer} ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/internal/*.h)
  foreach(path IN LISTS headers)
    get_filename_component(h "${path}" NAME)
    if(DEFINED home_${h})
      list(APPEND problems "${h} is in both ${home_${h}}/ and ${layer}/")
    endif()
    set(home_${h} ${layer})
    set(internal_${h} FALSE)
    if(path MATCHES "^internal/")
      set(internal_${h} TRUE)
    endif()
  endforeach()
endforeach()

foreach(layer IN LISTS layers)
  file(GLOB sources ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp
                    ${SOURCE_DIR}/${layer}/internal/*.h ${SOURCE_DIR}/${layer}/internal/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" header "${line}")
      get_filename_component(header "${header}" NAME)
      if(NOT DEFINED home_${header})
        continue() # not the workbench's: the module's header, a library's
      endif()
      set(home ${home_${header}})
      file(RELATIVE_PATH where ${SOURCE_DIR} ${source})
      if(home STREQUAL layer)
        continue()
      elseif(NOT home IN_LIST uses_${layer})
        list(JOIN uses_${layer} ", " allowed)
        list(APPEND problems "${where} includes ${home}/${header}, but ${layer}/ may use only ${allowed}")
      elseif(internal_${header})
        list(APPEND problems "${where} includes ${home}/internal/${header}, which is ${home}/'s own")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "includes that run up the layers or into a layer's own headers:\n  ${text}")
endif()
list(LENGTH layers count)
message(STATUS "${count} layers; every include runs down them, none into another's internal/")
