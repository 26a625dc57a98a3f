# Fails when a source folder includes a header of a layer it must not depend on.
cmake_minimum_required(VERSION 3.25)
# Run as: cmake -DSOURCE_DIR=<src> -P check-layers.cmake
cmake_policy(SET CMP0057 NEW) # if(... IN_LIST ...) in script mode
set(allowed_core core)
set(allowed_data core data)
set(allowed_platform core platform)
set(allowed_protocol core protocol)
set(allowed_sync core data platform protocol sync)
set(allowed_state core data platform protocol sync state)
set(allowed_ui core data platform protocol sync state ui)
set(allowed_app core data platform protocol sync state ui app)
# The relay server is a program of its own beside the layers of the desktop program.
set(allowed_relay core relay)

set(violations "")
foreach(layer core data platform protocol sync state ui app relay)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^#include \"[a-z]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([a-z]+)/.*" "\\1" target "${line}")
      if(NOT target IN_LIST allowed_${layer})
        list(APPEND violations "${file}: ${layer} may not include ${target}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n" text)
  message(FATAL_ERROR "layering violations:\n${text}")
endif()
message(STATUS "layering ok")
