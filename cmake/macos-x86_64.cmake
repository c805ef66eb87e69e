# macOS on Intel (x86_64), cross-built with Zig.
set(ZIG_MACOS_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos.cmake)
