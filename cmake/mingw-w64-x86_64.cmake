# Cross-compiles the engine for 64-bit Windows with Debian's MinGW-w64
# (g++-mingw-w64-x86-64-posix):
#
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake
#   cmake --build build-windows -j8          # build-windows/moorvantle.exe
#
# The programs are linked statically (C and C++ runtimes, winpthreads), so the
# .exe runs on a bare Windows. When Wine is installed, CTest runs the unit and
# end-to-end tests under it.
set(MOORVANTLE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
