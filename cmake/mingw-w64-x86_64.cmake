# Cross build for 64-bit Windows with Debian's MinGW-w64 (package g++-mingw-w64-x86-64-posix).
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DFX_GLEW_SOURCE_DIR=<unpacked GLEW source>
# The -posix compilers are the ones with std::thread and std::mutex; the win32-thread variant
# has neither.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${FX_MINGW_PREFIX}-windres)

# Headers and libraries come from the MinGW sysroot only; build tools from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${FX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs built here run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
