# The Linux library for 64-bit ARM, whose compiler fuses multiply-adds unless
# told not to: the build that proves the no-contraction flag is in force.
#   cmake -S . -B build/aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(MPPT_AARCH64_SYSROOT /usr/aarch64-linux-gnu CACHE PATH "Target libraries of the cross toolchain")
set(CMAKE_FIND_ROOT_PATH ${MPPT_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs the cross-built tests (and GoogleTest's discovery) through qemu's
# user-mode emulator, with the toolchain's libraries as the target's root.
set(MPPT_QEMU_AARCH64 /usr/bin/qemu-aarch64 CACHE FILEPATH "User-mode emulator for aarch64 programs")
if(MPPT_QEMU_AARCH64 AND EXISTS ${MPPT_QEMU_AARCH64})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MPPT_QEMU_AARCH64} -L ${MPPT_AARCH64_SYSROOT})
endif()
