# Rules of the source tree, checked by tests (see CMakeLists.txt here).
#
# Layers: gui -> view -> sim, io, nmr -> core; app and batch on top; proc (the
# process runner, QtCore only) above sim, below gui and batch. A file
# includes headers of its own layer and of the layers below it only; nothing
# below gui except proc (and not batch) includes Qt or the plotting library.
#
# Namespaces: all code lives in `tarvik`. A module whose free functions form
# a unit of their own has one nested namespace named after it, written in one
# piece (`namespace tarvik::fft {`); helpers private to one file sit in an
# anonymous namespace inside it. There are no `detail` or `internal`
# namespaces. The main() files (the two programs and the MATLAB 7.3 helper)
# stay global, their helpers anonymous.

set(_tarvik_layers core io nmr sim view proc gui app batch)
set(_tarvik_may_include_core core)
set(_tarvik_may_include_io core io nmr sim)
set(_tarvik_may_include_nmr core io nmr sim)
set(_tarvik_may_include_sim core io nmr sim)
set(_tarvik_may_include_view core io nmr sim view)
set(_tarvik_may_include_proc core io nmr sim proc)
set(_tarvik_may_include_gui core io nmr sim view proc gui)
set(_tarvik_may_include_app core io nmr sim view proc gui app)
set(_tarvik_may_include_batch core io nmr sim view proc batch)
set(_tarvik_qt_layers proc gui app)

# Appends "file:line: message" texts to the list variable `out` for every
# rule the sources under `src` break.
function(tarvik_check_sources src out)
  set(problems "")
  file(GLOB_RECURSE files RELATIVE "${src}" "${src}/*.h" "${src}/*.hpp" "${src}/*.cpp")
  list(SORT files)
  foreach(rel IN LISTS files)
    string(REGEX MATCH "^[^/]+" layer "${rel}")
    if(NOT layer IN_LIST _tarvik_layers)
      continue()
    endif()
    file(STRINGS "${src}/${rel}" lines)
    set(lineNo 0)
    set(opensTarvik FALSE)
    set(isMain FALSE)
    if(rel STREQUAL "app/main.cpp" OR rel STREQUAL "batch/main.cpp" OR rel STREQUAL "io/helper/mat73Main.cpp")
      set(isMain TRUE)
    endif()
    set(depth 0) # named namespace blocks open at this point (approximate: one per line)
    foreach(line IN LISTS lines)
      math(EXPR lineNo "${lineNo} + 1")
      # ---- includes
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
        set(kind "${CMAKE_MATCH_1}")
        set(target "${CMAKE_MATCH_2}")
        if(kind STREQUAL "\"")
          string(REGEX REPLACE "^(\\.\\./)+" "" target "${target}")
          if(target MATCHES "^([^/]+)/")
            set(to "${CMAKE_MATCH_1}")
            if(to IN_LIST _tarvik_layers AND NOT to IN_LIST _tarvik_may_include_${layer})
              list(APPEND problems "${rel}:${lineNo}: ${layer} includes ${to} (\"${target}\"), a layer above it")
            endif()
          endif()
        elseif(NOT layer IN_LIST _tarvik_qt_layers)
          if(target MATCHES "^Q[A-Za-z]" OR target MATCHES "^qcustomplot")
            list(APPEND problems "${rel}:${lineNo}: ${layer} includes <${target}>: only proc, gui and app use Qt")
          endif()
        endif()
      endif()
      # ---- namespaces (`using namespace` and aliases are not openings)
      if(line MATCHES "^[ \t]*(inline[ \t]+)?namespace[ \t]*([A-Za-z0-9_:]*)[ \t]*{")
        set(name "${CMAKE_MATCH_2}")
        if(name STREQUAL "")
          # anonymous: always fine
        elseif(isMain)
          list(APPEND problems "${rel}:${lineNo}: namespace ${name} in a main() file (keep it global, helpers anonymous)")
        elseif(name MATCHES "(^|::)(detail|internal|impl)$")
          list(APPEND problems "${rel}:${lineNo}: namespace ${name}: name nested namespaces after their module")
        elseif(name STREQUAL "tarvik" OR name MATCHES "^tarvik::[A-Za-z][A-Za-z0-9_]*$")
          set(opensTarvik TRUE)
        else()
          list(APPEND problems "${rel}:${lineNo}: namespace ${name}: write nested namespaces as tarvik::${name}")
        endif()
      endif()
    endforeach()
    if(NOT opensTarvik AND NOT isMain)
      list(APPEND problems "${rel}: nothing in namespace tarvik")
    endif()
  endforeach()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()
