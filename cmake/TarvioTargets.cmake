# SPDX-License-Identifier: MIT
# Helpers shared by every folder: our own targets get the strict warning set,
# and each folder's sources are picked up by glob so that adding a module is
# adding its files.

function(tarvio_own_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# tarvio_glob_sources(<out-var> <folder>): the .cpp files directly in <folder>.
function(tarvio_glob_sources out folder)
  file(GLOB found CONFIGURE_DEPENDS ${folder}/*.cpp)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# tarvio_add_test_executable(<name> <folder> LABELS <labels...> LIBS <libs...>)
# One GoogleTest program from every *_test.cpp in <folder>; each case becomes its
# own ctest entry with a timeout, so one hung case fails alone.
function(tarvio_add_test_executable name folder)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;LIBS" ${ARGN})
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
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()
