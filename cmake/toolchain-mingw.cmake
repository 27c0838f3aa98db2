# Cross build for Windows with mingw-w64 (Win32 headers and import libraries
# from Debian's mingw-w64 packages); QELD_MINGW_ARCH is i686 or x86_64 (set
# by the preset). Runtime libraries are linked statically so the programs
# start under wine and on a bare PC alike.
if(NOT QELD_MINGW_ARCH)
  message(FATAL_ERROR "QELD_MINGW_ARCH (i686 or x86_64) is not set")
endif()
# Compiler checks run in their own projects: hand the setting on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QELD_MINGW_ARCH)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${QELD_MINGW_ARCH})
set(CMAKE_C_COMPILER ${QELD_MINGW_ARCH}-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER ${QELD_MINGW_ARCH}-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER ${QELD_MINGW_ARCH}-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QELD_MINGW_ARCH}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
