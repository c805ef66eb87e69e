# Linux on x86-64, built with Zig and musl; what it builds runs here.
set(ZIG_LINUX_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-linux.cmake)
