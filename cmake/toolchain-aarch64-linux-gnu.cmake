# Cross-builds Korvane for an AArch64 Linux board with Debian's cross
# compiler (g++-aarch64-linux-gnu) and the arm64 -dev packages installed next
# to the host's through multiarch (dpkg --add-architecture arm64). There is
# no separate sysroot: the arm64 headers share /usr/include and the libraries
# sit in /usr/lib/aarch64-linux-gnu, where the cross compiler looks for them.
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake
#
# platform/cross/build-aarch64 installs the packages and does all of it.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(KORVANE_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${KORVANE_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KORVANE_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${KORVANE_CROSS_TRIPLET})

# Libraries and headers come from the target's directories only; programs
# (pkg-config, the gtest discovery helpers) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KORVANE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config must see the arm64 .pc files and never the host's, or the
# build would link libdbus-1 of the wrong machine.
set(ENV{PKG_CONFIG_LIBDIR}
  "/usr/lib/${KORVANE_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Test programs run under qemu-user: ctest runs them through it, and so does
# gtest_discover_tests when it lists the cases after each build. They load
# the arm64 C and C++ libraries of multiarch (libc6:arm64, libstdc++6:arm64)
# from the host's own paths. Not qemu's -L with the cross compiler's copy in
# /usr/aarch64-linux-gnu: that holds a dynamic loader of another glibc build
# than the multiarch libc.so.6 it would then load, and the mix hangs in the
# first pthread_create. Without multiarch's loader, -L is all there is.
find_program(KORVANE_QEMU_AARCH64 qemu-aarch64)
if(KORVANE_QEMU_AARCH64)
  if(EXISTS /lib/ld-linux-aarch64.so.1)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANE_QEMU_AARCH64})
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANE_QEMU_AARCH64} -L /usr/${KORVANE_CROSS_TRIPLET})
  endif()
endif()
