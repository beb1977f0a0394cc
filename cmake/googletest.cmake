# GoogleTest for the tests, and mppt_gtest(), the one way a test target is
# declared. A native build uses the installed package; a cross build finds
# none for its target and compiles the sources that Debian's libgtest-dev
# ships, with the cross compiler.
include(GoogleTest)

if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
else()
  set(MPPT_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
      "GoogleTest sources to compile for a cross build")
  if(NOT EXISTS ${MPPT_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources at ${MPPT_GOOGLETEST_SOURCE_DIR} to build for "
      "${CMAKE_SYSTEM_PROCESSOR}. Install libgtest-dev (bash scripts/install-deps.sh test) or set "
      "-DMPPT_GOOGLETEST_SOURCE_DIR=<dir> to a GoogleTest source tree.")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${MPPT_GOOGLETEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Not our code: its warnings (GCC 12 reports a false -Wrestrict in it) would only hide ours.
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/test_labels.cmake)

# mppt_gtest(NAME
#            SOURCES file...
#            [LIBRARIES target...]      linked privately, besides GoogleTest's main
#            [DEFINITIONS NAME=value...]
#            [DEPENDS target...]        built first (plug-ins the tests load by path)
#            [LABEL quick|slow]         the tier, quick when left out
#            [DISCOVERY_TIMEOUT s])
# Declares a GoogleTest program and registers each of its tests with CTest
# under the tier's label (see test_labels.cmake).
function(mppt_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL;DISCOVERY_TIMEOUT"
                        "SOURCES;LIBRARIES;DEFINITIONS;DEPENDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "mppt_gtest(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "mppt_gtest(${name}): no SOURCES")
  endif()
  if(NOT arg_LABEL)
    set(arg_LABEL quick)
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 30)  # the cross builds discover through an emulator
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest_main)
  if(arg_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
  endif()
  if(arg_DEPENDS)
    add_dependencies(${name} ${arg_DEPENDS})
  endif()
  mppt_check_tier(${arg_LABEL})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT ${arg_DISCOVERY_TIMEOUT}
                       PROPERTIES LABELS ${arg_LABEL})
endfunction()
