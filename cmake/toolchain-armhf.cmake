# Cross build for the phone's 32-bit ARM: Debian's armhf cross compiler and
# multiarch -dev packages; binaries run under qemu-arm for the tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /usr/lib/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# pkg-config must describe the target's multiarch packages, not the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
# -Wno-psabi: GCC notes every function that passes a std::vector iterator or
# a small struct by value that GCC 7.1 changed how ARM passes them; the whole
# program is built by one compiler, so the note says nothing here.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -Wno-psabi")
# The multiarch armhf runtime (libc6:armhf, libstdc++6:armhf) sits where
# qemu-arm finds it without a prefix; the cross toolchain's own copy of libc
# crashes at thread start under qemu.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
