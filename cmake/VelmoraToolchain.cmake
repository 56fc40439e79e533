# How the build compiles and links, chosen for a short build on few cores.
#
# Linker: lld when installed, unless the caller already names one (-fuse-ld=
# in LDFLAGS or CMAKE_*_LINKER_FLAGS) or sets VELMORA_LINKER to "default" (the
# compiler's own choice). lld links about ten times faster than GNU ld and
# keeps its meaning of --as-needed and of the symbol table, which the layers
# tests read. mold is not chosen by itself: it records a shared library as
# needed by a program that reaches it only through an unused archive member
# (GLib in programs that never call it), and leaves a program's own functions
# out of its global symbols.
#
# Debug information: VELMORA_DEBUG_INFO=lean builds RelWithDebInfo without
# variable tracking (-g -fno-var-tracking): backtraces and debuggers still name
# every frame with its namespace, file and line, and types are described, but
# where an optimised variable lives is not followed through the code. It
# compiles about a tenth faster and links smaller programs; CI uses it. The
# default, "full", is plain -g.
#
# Test code: VELMORA_TEST_CODE_FLAGS, when set (a list such as "-O1;-g0"), is
# added after the build type's flags to everything under tests/ (test
# programs, fixtures, stand-ins), never to the libraries they test, which stay
# as shipped. The test code is half of the build's compiling and little of
# its running: at -O1 without debug information it compiles about a quarter
# faster and links smaller. Programs the tests read back with a debugger keep
# their -g (see tests/desktop/ExceptionHandling). CI uses "-O1;-g0"; the
# default leaves the build type's flags.

set(VELMORA_LINKER "" CACHE STRING "Linker for -fuse-ld= (lld, gold, bfd, mold or default); empty takes lld when installed")
set(VELMORA_DEBUG_INFO "full" CACHE STRING "RelWithDebInfo debug information: full (-g) or lean (-g -fno-var-tracking)")
set_property(CACHE VELMORA_DEBUG_INFO PROPERTY STRINGS full lean)
set(VELMORA_TEST_CODE_FLAGS "" CACHE STRING "Optimisation and debug flags for the test code only (e.g. -O1;-g0); empty keeps the build type's")
foreach(_flag IN LISTS VELMORA_TEST_CODE_FLAGS)
  if(NOT _flag MATCHES "^-(O[0-3gs]|g[0-3]?)$")
    message(FATAL_ERROR "VELMORA_TEST_CODE_FLAGS takes -O and -g flags only, not ${_flag}")
  endif()
endforeach()

include(CheckLinkerFlag)

function(_velmora_pick_linker)
  string(CONCAT _given "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS} "
                       "${CMAKE_MODULE_LINKER_FLAGS} $ENV{LDFLAGS}")
  if(_given MATCHES "-fuse-ld=" OR VELMORA_LINKER STREQUAL "default")
    return()
  endif()
  if(VELMORA_LINKER)
    set(_candidates ${VELMORA_LINKER})
  else()
    set(_candidates lld)
  endif()
  foreach(_ld IN LISTS _candidates)
    string(MAKE_C_IDENTIFIER "VELMORA_HAVE_LD_${_ld}" _var)
    check_linker_flag(CXX "-fuse-ld=${_ld}" ${_var})
    if(${_var})
      message(STATUS "Linking with ${_ld}")
      add_link_options(-fuse-ld=${_ld})
      return()
    endif()
  endforeach()
  if(VELMORA_LINKER)
    message(FATAL_ERROR "VELMORA_LINKER=${VELMORA_LINKER}: the compiler cannot link with it")
  endif()
endfunction()
_velmora_pick_linker()

if(VELMORA_DEBUG_INFO STREQUAL "lean")
  foreach(_lang C CXX)
    string(APPEND CMAKE_${_lang}_FLAGS_RELWITHDEBINFO " -fno-var-tracking")
  endforeach()
elseif(NOT VELMORA_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "VELMORA_DEBUG_INFO must be full or lean, not ${VELMORA_DEBUG_INFO}")
endif()
