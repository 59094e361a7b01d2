# Cross-compiles the engine for 32-bit Windows with Debian's MinGW-w64
# (g++-mingw-w64-i686-posix); used as cmake/mingw-w64-x86_64.cmake is:
#
#   cmake -S . -B build-windows32 --toolchain cmake/mingw-w64-i686.cmake
#
# Running the tests under Wine needs its 32-bit half (Debian's wine32:i386).
set(MOORVANTLE_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
