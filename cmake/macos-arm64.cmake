# macOS on Apple silicon (arm64), cross-built with Zig.
set(ZIG_MACOS_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos.cmake)
