# Cross-builds for macOS on Linux with the pinned Zig (scripts/zig puts it in build/tools/zig):
# its clang, libc++ and macOS system headers, for the processor that the including file names in
# ZIG_MACOS_ARCH. Nothing built here can run here.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${ZIG_MACOS_ARCH})
set(CMAKE_SYSTEM_VERSION 20.0)  # macOS 11, the oldest the program runs on

set(zig_wrappers ${CMAKE_CURRENT_LIST_DIR}/zig)
set(CMAKE_C_COMPILER ${zig_wrappers}/${ZIG_MACOS_ARCH}-macos-cc)
set(CMAKE_CXX_COMPILER ${zig_wrappers}/${ZIG_MACOS_ARCH}-macos-c++)
set(CMAKE_AR ${zig_wrappers}/ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${zig_wrappers}/ranlib CACHE FILEPATH "")
# Asked for when C is enabled (GoogleTest); Zig has none of its own. LLVM's, of any version.
find_program(CMAKE_INSTALL_NAME_TOOL
             NAMES llvm-install-name-tool llvm-install-name-tool-19 llvm-install-name-tool-18
                   llvm-install-name-tool-17 llvm-install-name-tool-16 llvm-install-name-tool-15
                   llvm-install-name-tool-14)
# The macOS SDK that CMake would look for on a Mac is inside Zig.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "")
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
