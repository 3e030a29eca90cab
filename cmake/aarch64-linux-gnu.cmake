# 64-bit ARM Linux with Debian's cross compiler; the target's libraries come
# from Debian's multiarch packages (…:arm64), which put them in
# /usr/lib/aarch64-linux-gnu beside the build machine's, and the compiler's
# own runtime from /usr/aarch64-linux-gnu. Test programs run under qemu-user,
# which finds the target's loader and libraries under that prefix.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Where the multiarch packages put the target's libraries and CMake files.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The build machine's programs (pkg-config, bash), the target's libraries.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# ctest and test discovery run the test programs through this.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
