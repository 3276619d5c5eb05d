# A board's own helper libraries in place of the stand-ins of platform/.
#
# For each library the board brings, give its file and the directory of its
# headers; the stand-in is then not built and every program links the
# board's library under the stand-in's target name:
#
#   -DKORVANE_BOARD_CONTROLVIEW=/opt/board/lib/libcontrolview.so
#   -DKORVANE_BOARD_CONTROLVIEW_INCLUDE=/opt/board/include/controlview
#   -DKORVANE_BOARD_DBUSHELPER=...     -DKORVANE_BOARD_DBUSHELPER_INCLUDE=...
#   -DKORVANE_BOARD_UEVENT=...         -DKORVANE_BOARD_UEVENT_INCLUDE=...
#
# KORVANE_BOARD_<NAME>_LINK lists what that library needs in turn when it is
# a static one (for example "ncurses;tinfo"). The D-Bus helper always brings
# libdbus-1 along and the menu framework the thread library, as the stand-ins
# do. The tests run against the stand-ins, so a build with a board's library
# is made with -DKORVANE_BUILD_TESTS=OFF.

set(KORVANE_BOARD_HELPERS CONTROLVIEW DBUSHELPER UEVENT)
foreach(helper IN LISTS KORVANE_BOARD_HELPERS)
  set(KORVANE_BOARD_${helper} "" CACHE FILEPATH "The board's own ${helper} library (empty: build the stand-in)")
  set(KORVANE_BOARD_${helper}_INCLUDE "" CACHE PATH "The directory of the board's ${helper} headers")
  set(KORVANE_BOARD_${helper}_LINK "" CACHE STRING "Libraries the board's ${helper} library needs")
endforeach()

# Whether the board brings its own `helper` (CONTROLVIEW, DBUSHELPER, UEVENT).
function(korvane_board_has helper out)
  if(KORVANE_BOARD_${helper})
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Makes the imported target `target` of the board's `helper` library.
function(korvane_board_import helper target)
  set(lib ${KORVANE_BOARD_${helper}})
  set(inc ${KORVANE_BOARD_${helper}_INCLUDE})
  if(NOT EXISTS "${lib}")
    message(FATAL_ERROR "KORVANE_BOARD_${helper}: no such library file: ${lib}")
  endif()
  if(NOT inc OR NOT IS_DIRECTORY "${inc}")
    message(FATAL_ERROR "KORVANE_BOARD_${helper}_INCLUDE must name the directory of its headers (got \"${inc}\")")
  endif()
  add_library(${target} UNKNOWN IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${lib}"
    INTERFACE_INCLUDE_DIRECTORIES "${inc}")
  set(deps ${KORVANE_BOARD_${helper}_LINK})
  if(helper STREQUAL "DBUSHELPER")
    list(APPEND deps PkgConfig::DBUS)
  elseif(helper STREQUAL "CONTROLVIEW")
    list(APPEND deps Threads::Threads)
  endif()
  if(deps)
    set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${deps}")
  endif()
  message(STATUS "Using the board's ${target}: ${lib}")
endfunction()

set(korvane_board_any FALSE)
foreach(helper IN LISTS KORVANE_BOARD_HELPERS)
  korvane_board_has(${helper} has)
  if(has)
    set(korvane_board_any TRUE)
  endif()
endforeach()
if(korvane_board_any AND KORVANE_BUILD_TESTS)
  message(FATAL_ERROR "The tests run against the stand-ins of platform/: configure a build with a board's own "
                      "helper libraries with -DKORVANE_BUILD_TESTS=OFF")
endif()
