# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix-threads compilers, so that
# std::thread and std::mutex work). Libraries built for this toolchain (SDL2, GoogleTest) are found
# in the cache that scripts/build-windows-deps fills; tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZRQ_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZRQ_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZRQ_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ZRQ_MINGW}-windres)

# The program ships as itself and SDL2.dll only: the compiler's own runtime is linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

if(DEFINED ENV{ZRQ_CACHE})
  set(ZRQ_CACHE $ENV{ZRQ_CACHE})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(ZRQ_CACHE $ENV{XDG_CACHE_HOME}/zarnoque)
else()
  set(ZRQ_CACHE $ENV{HOME}/.cache/zarnoque)
endif()
set(ZRQ_CACHE ${ZRQ_CACHE} CACHE PATH "Folder of the libraries built for Windows and the wine prefix")

set(CMAKE_FIND_ROOT_PATH /usr/${ZRQ_MINGW} ${ZRQ_CACHE}/sdl2-mingw ${ZRQ_CACHE}/gtest-mingw)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs (and gtest's test discovery) run through wine in a prefix of our own.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  cmake_path(SET CMAKE_CROSSCOMPILING_EMULATOR NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
endif()
