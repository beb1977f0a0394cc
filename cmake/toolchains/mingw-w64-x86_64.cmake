# 64-bit Windows DLL with Debian's MinGW-w64 cross compiler.
#   cmake -S . -B build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(MPPT_MINGW_TRIPLET x86_64-w64-mingw32)
set(MPPT_MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Wine runs the cross-built host program. Debian keeps the 64-bit loader off
# the PATH; -DMPPT_WINE=... points elsewhere, an empty value builds without running.
set(MPPT_WINE /usr/lib/wine/wine64 CACHE FILEPATH "Wine loader that runs 64-bit Windows programs")
if(MPPT_WINE AND EXISTS ${MPPT_WINE})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MPPT_WINE})
endif()
