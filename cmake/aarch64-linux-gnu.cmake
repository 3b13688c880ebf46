# Cross build for 64-bit ARM Linux (Raspberry Pi 3 and later) on a Debian machine with the arm64
# architecture added: the cross compiler, and the target's libraries from Debian's :arm64 packages.
# Programs built here run under qemu-user: tests, build steps and all.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The target's libraries and CMake packages sit beside the host's in the multiarch folders; host
# programs (moc, uic, rcc) are the host's own.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# The emulator finds the arm64 loader and libraries at their multiarch places by itself; pointing
# it at the cross toolchain's copy (-L) mixes two C library versions and hangs Qt programs.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)

