# Cross-build for 64-bit Windows with mingw-w64 (Debian's posix-thread
# variant). Programs of the build run under Wine, so CTest and
# gtest_discover_tests work as on a native build.
#
#   cmake -S . -B out-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
#         -DQUILLON_WINDOWS_DEPS="<openssl prefix>;<googletest prefix>"
#
# QUILLON_WINDOWS_DEPS lists install prefixes of libraries built for Windows
# (build-windows.sh builds OpenSSL and GoogleTest there); they are searched
# like the compiler's own sysroot. QUILLON_WINEPREFIX is the Wine prefix the
# programs run in (default: a folder of the build).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUILLON_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${QUILLON_MINGW_TRIPLE}-gcc-posix ${QUILLON_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${QUILLON_MINGW_TRIPLE}-g++-posix ${QUILLON_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${QUILLON_MINGW_TRIPLE}-windres)
find_program(CMAKE_AR NAMES ${QUILLON_MINGW_TRIPLE}-gcc-ar-posix ${QUILLON_MINGW_TRIPLE}-ar)
find_program(CMAKE_RANLIB NAMES ${QUILLON_MINGW_TRIPLE}-gcc-ranlib-posix ${QUILLON_MINGW_TRIPLE}-ranlib)
find_program(QUILLON_OBJDUMP NAMES ${QUILLON_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${QUILLON_MINGW_TRIPLE} ${QUILLON_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs link the C and C++ run-time libraries (and winpthreads) inside, so
# they need no mingw DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(QUILLON_WINE wine)
  if(QUILLON_WINE)
    if(NOT QUILLON_WINEPREFIX)
      set(QUILLON_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
    endif()
    set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${QUILLON_WINEPREFIX} WINEDEBUG=-all ${QUILLON_WINE})
  endif()
endif()
