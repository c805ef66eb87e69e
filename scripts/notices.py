#!/usr/bin/env python3
"""Writes or checks the NOTICES.txt of a download: the licence of each component that the
toolchain links into its programs, taken from the licence files that the toolchain ships.

scripts/notices.py write SYSTEM ZIG_FOLDER OUT   writes the notices of SYSTEM's programs to OUT
scripts/notices.py check SYSTEM                  checks that the standard input holds every notice
                                                 that SYSTEM needs

SYSTEM is linux, macos or windows. The programs' own licence is the LICENSE beside them.
"""
import os
import sys

# Where each component's licence is: in the pinned Zig's folder, or in Debian's copyright file of
# the package that holds it.
ZIG = "zig"
DEBIAN = "/usr/share/doc"
LICENCES = {
    "musl": (ZIG, "lib/libc/musl/COPYRIGHT", "the C library"),
    "libc++": (ZIG, "lib/libcxx/LICENSE.TXT", "the C++ standard library"),
    "libc++abi": (ZIG, "lib/libcxxabi/LICENSE.TXT", "the C++ runtime: exceptions, new and delete"),
    "libunwind": (ZIG, "lib/libunwind/LICENSE.TXT", "the unwinder that carries exceptions"),
    "compiler_rt": (ZIG, "LICENSE", "Zig's compiler runtime: arithmetic the processor lacks"),
    "MinGW-w64 runtime and winpthreads": (
        DEBIAN, "mingw-w64-x86-64-dev/copyright",
        "the C runtime's start-up and import libraries, and the threads library"),
    "GCC runtime libraries (libstdc++, libgcc)": (
        DEBIAN, "gcc-mingw-w64-base/copyright",
        "the C++ standard library and the compiler's runtime, under the GCC Runtime Library "
        "Exception"),
}
# What each system's programs hold. The Mac's own libraries (libSystem, its unwinder) are the
# system's, not in the programs.
COMPONENTS = {
    "linux": ["musl", "libc++", "libc++abi", "libunwind", "compiler_rt"],
    "macos": ["libc++", "libc++abi", "compiler_rt"],
    "windows": ["MinGW-w64 runtime and winpthreads", "GCC runtime libraries (libstdc++, libgcc)"],
}
RULE = "#" * 78


def heading(component):
    return RULE + "\n" + component + ": " + LICENCES[component][2] + "\n" + RULE + "\n"


def write(system, zig, out):
    parts = [
        "The programs in this download are the strip-user-ids developers' own work, under the MIT\n"
        "License in LICENSE, linked statically with the components below. Each component's\n"
        "licence follows its name, as its makers ship it.\n\n"
    ]
    for component in COMPONENTS[system]:
        where, path, _ = LICENCES[component]
        with open(os.path.join(zig if where == ZIG else DEBIAN, path), encoding="utf-8") as f:
            text = f.read().strip("\n")
        if not text:
            sys.exit("notices.py: " + path + " is empty")
        parts.append(heading(component) + "\n" + text + "\n\n")
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(parts).rstrip("\n") + "\n")


def check(system, text):
    missing = [c for c in COMPONENTS[system] if heading(c) not in text]
    if missing:
        sys.exit("notices.py: no notice for " + ", ".join(missing))
    # Each notice holds more than its heading.
    for component in COMPONENTS[system]:
        body = text.split(heading(component), 1)[1].split(RULE, 1)[0]
        if len(body.strip()) < 200:
            sys.exit("notices.py: the notice for " + component + " is too short to be a licence")


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "write" and sys.argv[2] in COMPONENTS:
        write(sys.argv[2], sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 3 and sys.argv[1] == "check" and sys.argv[2] in COMPONENTS:
        check(sys.argv[2], sys.stdin.read())
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
