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

# Hardening, for the program and for the libraries scripts/build-mingw-deps.sh builds with this
# file: a stack protector (GCC's libssp, linked in statically like the rest of the runtime) and
# fortified string and stdio calls where the headers know the object sizes (optimised builds
# only). Linked images are relocatable anywhere in the 64-bit address space (ASLR with
# high-entropy addresses), have non-executable data (DEP), carry a build id in their debug
# directory for matching crash reports with symbols, and declare Windows 10, the oldest
# system the program runs on, as the subsystem and OS version they need, so that an older
# Windows refuses them plainly instead of failing on a missing entry point.
# Control-flow guard is not among them: GCC cannot emit it, and neither Debian 12's clang 14
# nor its linkers can write the guard tables for a MinGW-w64 image.
set(PENRIFT_MINGW_HARDENING "-fstack-protector-strong -D_FORTIFY_SOURCE=2")
set(CMAKE_C_FLAGS_INIT "${PENRIFT_MINGW_HARDENING}")
set(CMAKE_CXX_FLAGS_INIT "${PENRIFT_MINGW_HARDENING}")
set(PENRIFT_MINGW_IMAGE_FLAGS
    "-fstack-protector-strong -Wl,--dynamicbase,--high-entropy-va,--nxcompat,--build-id"
    "-Wl,--major-subsystem-version,10,--minor-subsystem-version,0"
    "-Wl,--major-os-version,10,--minor-os-version,0")
string(JOIN " " PENRIFT_MINGW_IMAGE_FLAGS ${PENRIFT_MINGW_IMAGE_FLAGS})
set(CMAKE_EXE_LINKER_FLAGS_INIT "${PENRIFT_MINGW_IMAGE_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${PENRIFT_MINGW_IMAGE_FLAGS}")
