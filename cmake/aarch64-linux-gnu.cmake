# Cross-compiling for ARM64 Linux with Debian's g++-aarch64-linux-gnu,
# against the arm64 packages of the same system (multiarch: headers in
# /usr/include, libraries and their CMake files in /usr/lib/aarch64-linux-gnu).
# Programs built run under qemu-user with the loader and libraries of the
# arm64 packages (libc6:arm64 in /lib and /usr/lib/aarch64-linux-gnu);
# with the cross toolchain's own copy in /usr/aarch64-linux-gnu instead,
# starting a thread hangs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
# Only the arm64 libraries: none of the build machine's.
set(CMAKE_IGNORE_PREFIX_PATH /usr/lib/x86_64-linux-gnu)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu
                      /usr/lib/x86_64-linux-gnu/cmake)
