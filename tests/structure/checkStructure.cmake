cmake_minimum_required(VERSION 3.25)
# cmake -DSRC=<source tree>/src -P checkStructure.cmake
# Fails, listing every offending line, when the sources break a rule of
# structureRules.cmake.
include("${CMAKE_CURRENT_LIST_DIR}/structureRules.cmake")
if(NOT IS_DIRECTORY "${SRC}")
  message(FATAL_ERROR "no source tree at '${SRC}'")
endif()
tarvik_check_sources("${SRC}" problems)
if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "The sources break the layer or namespace rules:\n${text}")
endif()
message(STATUS "layers and namespaces: fine")
