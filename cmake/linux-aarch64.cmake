# Linux on 64-bit ARM, built with Zig and musl; what it builds runs here under qemu's user-mode
# emulator.
set(ZIG_LINUX_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-linux.cmake)

find_program(QEMU_AARCH64 qemu-aarch64-static)
if(QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64})
endif()
