# Compiler settings of every target in the project, the plug-in's first:
# its results must agree bit for bit across compilers and architectures.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

option(MPPT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

option(MPPT_WERROR "Treat compiler warnings as errors (on in scripts/test.sh)" OFF)

add_compile_options(-Wall -Wextra -Wpedantic)
if(MPPT_WERROR)
  add_compile_options(-Werror)
endif()
# Never fuse a multiply and an add, never reassociate.
add_compile_options(-ffp-contract=off -fno-fast-math)
# 32-bit x86 would otherwise compute in the x87's 80-bit registers and round twice.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86|i[3-6]86)$")
  add_compile_options(-msse2 -mfpmath=sse)
endif()

if(MPPT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/include_root.cmake)
