# Builds for Linux with the pinned Zig (scripts/zig puts it in build/tools/zig): its clang, libc++
# and musl, for the processor that the including file names in ZIG_LINUX_ARCH. Everything is
# linked statically: the program runs on any Linux of that processor, and the same commit gives
# the same bytes whatever the building machine's own C library is.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ZIG_LINUX_ARCH})

set(zig_wrappers ${CMAKE_CURRENT_LIST_DIR}/zig)
set(CMAKE_C_COMPILER ${zig_wrappers}/${ZIG_LINUX_ARCH}-linux-musl-cc)
set(CMAKE_CXX_COMPILER ${zig_wrappers}/${ZIG_LINUX_ARCH}-linux-musl-c++)
set(CMAKE_AR ${zig_wrappers}/ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${zig_wrappers}/ranlib CACHE FILEPATH "")

# Nothing of the building machine's libraries or headers.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
