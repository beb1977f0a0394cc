# Shared by the MinGW-w64 toolchain files; they set MPPT_MINGW_TRIPLET first,
# and MPPT_MINGW_THREADS "posix" where the compiler of the POSIX threads model
# is wanted (std::thread and std::mutex, which the bench and GoogleTest use).
if(MPPT_MINGW_THREADS)
  set(CMAKE_C_COMPILER ${MPPT_MINGW_TRIPLET}-gcc-${MPPT_MINGW_THREADS})
  set(CMAKE_CXX_COMPILER ${MPPT_MINGW_TRIPLET}-g++-${MPPT_MINGW_THREADS})
else()
  set(CMAKE_C_COMPILER ${MPPT_MINGW_TRIPLET}-gcc)
  set(CMAKE_CXX_COMPILER ${MPPT_MINGW_TRIPLET}-g++)
endif()
set(CMAKE_RC_COMPILER ${MPPT_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MPPT_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs linked with the compiler's runtime inside, so that they run where
# no MinGW runtime DLLs are installed (the release zip holds one .exe).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
