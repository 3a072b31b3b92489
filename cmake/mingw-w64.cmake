# Cross-compiling for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64-posix).
# The posix flavour is the one with std::thread and the other C++ threading facilities.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PENRIFT_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PENRIFT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PENRIFT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PENRIFT_MINGW_PREFIX}-windres)

# Libraries and headers come from the MinGW sysroot and from the prefix that
# scripts/build-mingw-deps.sh prints (PENRIFT_MINGW_DEPS), never from the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${PENRIFT_MINGW_PREFIX})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PENRIFT_MINGW_DEPS)
if(PENRIFT_MINGW_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${PENRIFT_MINGW_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
