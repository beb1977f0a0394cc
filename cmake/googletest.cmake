# GoogleTest for the tests. A native build uses the installed package; a cross
# build finds none for its target and compiles the sources that Debian's
# libgtest-dev ships, with the cross compiler.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
  return()
endif()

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
