# SPDX-License-Identifier: MIT
# Helpers shared by every folder: our own targets get the strict warning set,
# and each folder's sources are picked up by glob so that adding a module is
# adding its files. Include directories come only from the targets a target
# links (each layer exports its own), never from the repository root.

function(tarvio_own_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# tarvio_glob_sources(<out-var> <folder> [RECURSE]): the .cpp files in
# <folder>, or in <folder> and every folder below it with RECURSE.
function(tarvio_glob_sources out folder)
  cmake_parse_arguments(ARG "RECURSE" "" "" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${folder}/*.cpp)
  else()
    file(GLOB found CONFIGURE_DEPENDS ${folder}/*.cpp)
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# tarvio_add_test_executable(<name> <folder> LABELS <labels...> LIBS <libs...>)
# One GoogleTest program from every *_test.cpp in <folder> and below; each case
# becomes its own ctest entry with a timeout, so one hung case fails alone.
function(tarvio_add_test_executable name folder)
  # HEAVY: a gtest filter of cases that keep every core busy for a while
  # (the text-recognition pipeline): they get a longer time limit and run one
  # at a time, beside the light cases, so a small or busy machine does not
  # turn them into time-outs.
  cmake_parse_arguments(ARG "" "TIMEOUT;HEAVY" "LABELS;LIBS" ${ARGN})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  if(NOT found)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  add_executable(${name} ${found})
  tarvio_own_target(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} test_support GTest::gtest GTest::gmock GTest::gtest_main)
  # GoogleTest and the JSON library are most of each test file's compile time.
  target_precompile_headers(${name} PRIVATE
    <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>
    <chrono> <filesystem> <functional> <memory> <optional> <string> <string_view> <vector>)
  # Listing a test program's cases runs it; on a loaded machine that can take
  # longer than GoogleTest's 5 s default, and ctest would then fail every run.
  if(ARG_HEAVY)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      TEST_FILTER "-${ARG_HEAVY}"
      PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      TEST_FILTER "${ARG_HEAVY}"
      PROPERTIES TIMEOUT 600 LABELS "${ARG_LABELS}" RESOURCE_LOCK all_cores)
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
  endif()
endfunction()
