# velmora_library(NAME [SOURCES ...] [GLOB] [RECURSE dir...] [LIBS ...])
#   A static library of one area. GLOB takes every *.cpp/*.c of the calling
#   folder (not of sub-folders); RECURSE takes those of the named folders and
#   all their sub-folders. Include paths are rooted at the source tree, so
#   headers are included as "common/ClientCommon/Util/Task.h".
function(velmora_library name)
  cmake_parse_arguments(A "GLOB" "" "SOURCES;LIBS;RECURSE" ${ARGN})
  set(srcs ${A_SOURCES})
  if(A_GLOB)
    file(GLOB _g CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    list(APPEND srcs ${_g})
  endif()
  foreach(_d IN LISTS A_RECURSE)
    file(GLOB_RECURSE _g CONFIGURE_DEPENDS ${_d}/*.cpp ${_d}/*.c)
    list(APPEND srcs ${_g})
  endforeach()
  if(NOT srcs)
    # An area whose sources are still to come links as an empty library.
    set(_empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${_empty} "")
    list(APPEND srcs ${_empty})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS} Threads::Threads)
endfunction()

# The precompiled headers of the test programs that link GTK 3 themselves:
# GoogleTest, GMock and GTK, built once in a host target compiled as the
# programs are (position-independent executable code, the same flags), so the
# compiler accepts it for each (a mismatch would be a -Winvalid-pch warning).
# GTK's headers are most of what such a source costs to compile; for the other
# programs, loading a precompiled GoogleTest costs about what it saves.
function(_velmora_test_headers name)
  if(NOT "PkgConfig::GTK3" IN_LIST ARGN)
    return()
  endif()
  set(host velmora_test_headers_gtk)
  if(NOT TARGET ${host})
    set(src ${CMAKE_BINARY_DIR}/${host}.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "")
    add_library(${host} OBJECT ${src})
    set_target_properties(${host} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${host} PRIVATE -fPIE)
    target_link_libraries(${host} PRIVATE velmora_testsupport GTest::gtest GTest::gmock PkgConfig::GTK3)
    target_precompile_headers(${host} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <gtk/gtk.h>)
  endif()
  target_precompile_headers(${name} REUSE_FROM ${host})
endfunction()

# velmora_test(NAME LABEL label... SOURCES ... [LIBS ...] [TIMEOUT s] [ENV ...] [ARGS ...])
#   A GoogleTest executable registered with CTest under its labels. Tests run
#   with a temporary HOME, XDG folders and VELMORA_ROOT of their own (see
#   tests/support), never the real system's, and with the main-thread checks
#   on (platform/base/MainThreadChecker.h). ARGS go to the program, e.g.
#   --gtest_filter=Suite.* to run one part of it.
# velmora_test(NAME LABEL label PROGRAM other [ARGS ...] [TIMEOUT s] [ENV ...])
#   Another CTest entry for the test program OTHER: a part of one class's
#   tests (chosen by ARGS) that carries a label of its own.
# Each entry writes its GoogleTest results to test-results/NAME.xml in the
# build folder, where scripts/test.sh finds the tests that skipped. Each runs
# on an X display and a D-Bus session bus of its own when the run provides
# them (tests/support/display/with-own-display.sh), so tests side by side
# never see each other's windows. VELMORA_TEST_TIMEOUT_SCALE multiplies every
# entry's time limit for builds that run slower (scripts/tsan.sh).
set(VELMORA_TEST_TIMEOUT_SCALE 1 CACHE STRING "Multiplies each test's time limit (for slow instrumented builds)")
function(velmora_test name)
  cmake_parse_arguments(A "" "TIMEOUT;PROGRAM" "LABEL;SOURCES;LIBS;ENV;ARGS" ${ARGN})
  if(A_PROGRAM)
    set(program ${A_PROGRAM})
  else()
    set(program ${name})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LIBS} velmora_testsupport GTest::gtest GTest::gmock)
    _velmora_test_headers(${name} ${A_LIBS})
    set_property(GLOBAL APPEND PROPERTY VELMORA_TEST_PROGRAMS ${name})
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  math(EXPR A_TIMEOUT "${A_TIMEOUT} * ${VELMORA_TEST_TIMEOUT_SCALE}")
  add_test(NAME ${name}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/display/with-own-display.sh $<TARGET_FILE:${program}> ${A_ARGS})
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABEL}" TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "VELMORA_BUILD_DIR=${CMAKE_BINARY_DIR};VELMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR};VELMORA_MAIN_THREAD_CHECKS=1;GTEST_OUTPUT=xml:${CMAKE_BINARY_DIR}/test-results/${name}.xml;${A_ENV}")
endfunction()

# velmora_test_fixture(NAME SOURCES ... [LIBS ...])
#   Helpers several test programs share (a fixture, a stand-in peer), compiled
#   once into an object library NAME. A test program that lists one of these
#   sources in its SOURCES links NAME instead of compiling the source again.
function(velmora_test_fixture name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} OBJECT ${A_SOURCES})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${name} PRIVATE -fPIE)
  target_link_libraries(${name} PUBLIC ${A_LIBS} velmora_testsupport GTest::gtest GTest::gmock)
  _velmora_test_headers(${name} ${A_LIBS})
  foreach(src IN LISTS A_SOURCES)
    get_filename_component(src ${src} ABSOLUTE)
    set_property(GLOBAL PROPERTY "VELMORA_FIXTURE_SOURCE:${src}" ${name})
  endforeach()
endfunction()

# Once every folder is read: shared fixture sources listed by test programs
# are taken from their fixture library.
function(_velmora_link_test_fixtures)
  get_property(programs GLOBAL PROPERTY VELMORA_TEST_PROGRAMS)
  foreach(program IN LISTS programs)
    get_target_property(srcs ${program} SOURCES)
    get_target_property(dir ${program} SOURCE_DIR)
    set(kept)
    set(fixtures)
    foreach(src IN LISTS srcs)
      get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${dir})
      get_property(fixture GLOBAL PROPERTY "VELMORA_FIXTURE_SOURCE:${abs}")
      if(fixture)
        list(APPEND fixtures ${fixture})
      else()
        list(APPEND kept ${src})
      endif()
    endforeach()
    if(fixtures)
      list(REMOVE_DUPLICATES fixtures)
      set_property(TARGET ${program} PROPERTY SOURCES ${kept})
      target_link_libraries(${program} PRIVATE ${fixtures})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _velmora_link_test_fixtures)

# velmora_benchmark(NAME SOURCES ... [LIBS ...]): a Google Benchmark program,
# always built optimised.
function(velmora_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE -O2)
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
endfunction()

# Installs TEMPLATE into DESTINATION (below the prefix) as NAME (default: its
# own name less ".in"), with every "@VELMORA_BINDIR@" replaced by the programs'
# folder under the prefix the tree is installed to: `cmake --install build
# --prefix P` names P/bin, whatever prefix was configured, so a desktop or
# login entry names the program installed beside it.
function(velmora_install_naming_programs template destination)
  get_filename_component(_name ${template} NAME)
  string(REGEX REPLACE "\\.in$" "" _name ${_name})
  if(ARGC GREATER 2)
    set(_name ${ARGV2})
  endif()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
    set(_bindir "${CMAKE_INSTALL_BINDIR}")
  else()
    set(_bindir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
  endif()
  set(_staged "${CMAKE_BINARY_DIR}/install-staged/${destination}/${_name}")
  install(CODE "
    file(READ \"${template}\" _text)
    string(REPLACE \"@VELMORA_BINDIR@\" \"${_bindir}\" _text \"\${_text}\")
    file(WRITE \"${_staged}\" \"\${_text}\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\" TYPE FILE FILES \"${_staged}\")")
endfunction()
