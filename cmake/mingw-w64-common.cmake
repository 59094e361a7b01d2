# What both MinGW-w64 toolchain files share; MOORVANTLE_MINGW_TRIPLE names the
# target (x86_64-w64-mingw32 or i686-w64-mingw32).
set(CMAKE_SYSTEM_NAME Windows)

# The POSIX-threads flavour of Debian's compilers: its libstdc++ has the full
# <thread> and <mutex> the tests may use.
set(CMAKE_C_COMPILER   ${MOORVANTLE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MOORVANTLE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${MOORVANTLE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MOORVANTLE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Nothing but the system's own DLLs at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# CTest, test discovery and the end-to-end tests start the programs through
# Wine. Debian's "wine" starts the 64-bit loader itself when the 32-bit one is
# missing.
find_program(MOORVANTLE_WINE NAMES wine wine64 PATHS /usr/lib/wine)
if(MOORVANTLE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MOORVANTLE_WINE})
endif()
