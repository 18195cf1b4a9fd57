# Cross-building the Windows binary on Linux with Debian's mingw-w64 (x86_64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CLIPTEE_MINGW_TRIPLET x86_64-w64-mingw32)

# The tool uses no threads, so either threading model of the compiler builds
# it; the win32 one needs no winpthread runtime at all.
find_program(CMAKE_C_COMPILER NAMES
  ${CLIPTEE_MINGW_TRIPLET}-gcc-win32 ${CLIPTEE_MINGW_TRIPLET}-gcc-posix ${CLIPTEE_MINGW_TRIPLET}-gcc
  REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES
  ${CLIPTEE_MINGW_TRIPLET}-g++-win32 ${CLIPTEE_MINGW_TRIPLET}-g++-posix ${CLIPTEE_MINGW_TRIPLET}-g++
  REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${CLIPTEE_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CLIPTEE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
