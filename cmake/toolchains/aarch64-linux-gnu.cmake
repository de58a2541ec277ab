# Cross build for the phone's architecture with Debian's cross compiler and the arm64 libraries
# of Debian's multiarch packages (dpkg --add-architecture arm64; scripts/setup-aarch64.sh).
# Test programs run under qemu user-mode emulation through CMAKE_CROSSCOMPILING_EMULATOR, which
# CTest and test discovery both honour. They run against the arm64 multiarch runtime in the build
# machine's own root (/lib/ld-linux-aarch64.so.1, /lib/aarch64-linux-gnu): the cross compiler's
# sysroot (/usr/aarch64-linux-gnu) carries its own C library of another build, and a dynamic
# loader from one build with the C library of another hangs at the first thread.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(PELTA_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${PELTA_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PELTA_CROSS_TRIPLE}-g++)

# The arm64 packages put their headers in /usr/include (shared with the build machine, the same
# files for every architecture) and their libraries and CMake/pkg-config files in the multiarch
# folder; find only those, never the build machine's own libraries.
set(CMAKE_LIBRARY_ARCHITECTURE ${PELTA_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${PELTA_CROSS_TRIPLE} /usr/lib/${PELTA_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${PELTA_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;/ CACHE STRING
    "Runs the aarch64 test programs on the build machine")
