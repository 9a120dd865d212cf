# Cross-compiles the Qt-free layers for 64-bit Windows with Debian's MinGW-w64
# (the posix thread model, which std::thread and std::mutex need), and runs
# the built programs under Wine: CTest and CMake reach them through the
# emulator script, which keeps its Wine prefix inside the build folder.
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RAVOLIN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RAVOLIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RAVOLIN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RAVOLIN_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RAVOLIN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program stands alone: the C and C++ runtimes, winpthread and zlib
# are linked in, so no MinGW DLL has to sit beside it (under Wine or on a
# Windows machine).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# GCC 12 warns of overlapping memcpy inside libstdc++'s own std::string code
# when it inlines it at -O3 (a false positive of its -Wrestrict, GCC bug
# 105329); the warning says nothing about this program's code.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
