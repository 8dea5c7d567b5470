# The source tree's layers, bottom to top: core (no Qt), qt, look, components, ui, app, and
# main.cpp above them all. A file may include its own layer and those below it, never one above:
# that keeps each folder readable and changeable without the ones that use it.
#
#   cmake -DSRC=<source folder> -P layering.cmake
#
# Fails with one line per include that points up (or names an unknown folder), and for any Qt
# header in the core.
if(NOT SRC)
  message(FATAL_ERROR "usage: cmake -DSRC=<source folder> -P layering.cmake")
endif()

get_filename_component(SRC "${SRC}" ABSOLUTE)
set(_layers core qt look components ui app main)
# The core's own folders, as its files and the layers above name them.
set(_core_folders alerts backend config energy errorlog i18n models net update util)

function(_layer_of_folder folder out)
  list(FIND _core_folders "${folder}" core_index)
  if(NOT core_index EQUAL -1)
    set(${out} 0 PARENT_SCOPE)
    return()
  endif()
  list(FIND _layers "${folder}" index)
  set(${out} ${index} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE _files RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.cpp")
list(SORT _files)
set(_violations "")
foreach(rel IN LISTS _files)
  if(rel STREQUAL "main.cpp")
    set(own 6)
  else()
    string(REGEX REPLACE "/.*" "" top "${rel}")
    _layer_of_folder("${top}" own)
    if(own EQUAL -1)
      string(APPEND _violations "  ${rel}: in no known layer\n")
      continue()
    endif()
  endif()
  file(STRINGS "${SRC}/${rel}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  get_filename_component(dir "${SRC}/${rel}" DIRECTORY)
  foreach(line IN LISTS includes)
    if(line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z]*)" AND own EQUAL 0)
      string(APPEND _violations "  ${rel}: the core includes Qt (<${CMAKE_MATCH_1}>)\n")
      continue()
    endif()
    if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(path "${CMAKE_MATCH_1}")
    if(NOT path MATCHES "/")
      # A neighbour in the same folder is the same layer.
      if(NOT EXISTS "${dir}/${path}")
        string(APPEND _violations "  ${rel}: \"${path}\" is not beside it\n")
      endif()
      continue()
    endif()
    string(REGEX REPLACE "/.*" "" folder "${path}")
    _layer_of_folder("${folder}" target)
    if(target EQUAL -1)
      string(APPEND _violations "  ${rel}: \"${path}\" is in no known layer\n")
    elseif(target GREATER own)
      list(GET _layers ${own} own_name)
      list(GET _layers ${target} target_name)
      string(APPEND _violations
        "  ${rel}: \"${path}\" points up (${own_name} may not include ${target_name})\n")
    endif()
  endforeach()
endforeach()

if(_violations)
  message(FATAL_ERROR "Includes that break the layers (core < qt < look < components < ui < app):\n"
    "${_violations}")
endif()
list(LENGTH _files count)
message(STATUS "layering: ${count} files, every include points down")
