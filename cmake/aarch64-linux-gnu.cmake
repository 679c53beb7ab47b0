# Cross-build for 64-bit ARM Linux (Raspberry Pi OS 64-bit, Debian arm64,
# Android terminal apps with -DVANTREL_STATIC=ON) with Debian's cross
# compiler (g++-aarch64-linux-gnu):
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VANTREL_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VANTREL_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VANTREL_CROSS_TRIPLET}-g++)

# The cross libc and libstdc++ (libc6-dev-arm64-cross and its kin) live
# under /usr/aarch64-linux-gnu; nothing is looked up on the host's own.
set(CMAKE_FIND_ROOT_PATH /usr/${VANTREL_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The build's own probes (none today) run under qemu-user when it is there.
find_program(VANTREL_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(VANTREL_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTREL_QEMU_AARCH64} -L /usr/${VANTREL_CROSS_TRIPLET})
endif()
