#!/usr/bin/env python3
"""Writes or checks the NOTICES.txt of a download: the licence of each component that the
toolchain links into its programs, taken from the licence files that the toolchain ships.

scripts/notices.py write SYSTEM ZIG_FOLDER OUT   writes the notices of SYSTEM's programs to OUT
scripts/notices.py check SYSTEM                  checks that the standard input holds every notice
                                                 that SYSTEM needs

SYSTEM is linux, macos or windows. The programs' own licence is the LICENSE beside them.
"""
import os
import re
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
# Debian's copyright files of MinGW-w64 and GCC cover whole source packages: the tools, the
# headers, every language's runtime. Of each, only the parts that the programs hold are taken.
SELECT = {
    "MinGW-w64 runtime and winpthreads": lambda text: mingw_runtime(text),
    "GCC runtime libraries (libstdc++, libgcc)": lambda text: gcc_runtime(text),
}
GPL_3 = "/usr/share/common-licenses/GPL-3"
# What a notice taken in part must still hold.
MUST_HOLD = {
    "MinGW-w64 runtime and winpthreads": ["Files: mingw-w64-crt/crt/*",
                                          "Files: mingw-w64-libraries/winpthreads/*",
                                          "License: expat"],
    "GCC runtime libraries (libstdc++, libgcc)": ["GCC RUNTIME LIBRARY EXCEPTION",
                                                  "GNU GENERAL PUBLIC LICENSE"],
}
# What each system's programs hold. The Mac's own libraries (libSystem, its unwinder) are the
# system's, not in the programs.
COMPONENTS = {
    "linux": ["musl", "libc++", "libc++abi", "libunwind", "compiler_rt"],
    "macos": ["libc++", "libc++abi", "compiler_rt"],
    "windows": ["MinGW-w64 runtime and winpthreads", "GCC runtime libraries (libstdc++, libgcc)"],
}
RULE = "#" * 78


def held_by_programs(pattern):
    """Whether a Files pattern of MinGW-w64's copyright file names what the programs link: the C
    runtime (not its profiler, which only -pg links, nor its 32-bit libraries) and winpthreads (not
    its tests)."""
    if pattern == "*":
        return True
    if pattern.startswith("mingw-w64-crt/"):
        return not pattern.startswith(("mingw-w64-crt/profile/", "mingw-w64-crt/lib32/"))
    return (pattern.startswith("mingw-w64-libraries/winpthreads/") and
            not pattern.startswith("mingw-w64-libraries/winpthreads/tests_pthread/"))


def mingw_runtime(text):
    """The paragraphs of MinGW-w64's machine-readable copyright file that cover the runtime and
    winpthreads, and the licences they name, as the file gives them."""
    paragraphs = [p.strip("\n") for p in re.split(r"\n\s*\n", text) if p.strip()]
    kept, named = [], set()
    for paragraph in paragraphs:
        files = re.match(r"Files:(.*?)(?=^\S)", paragraph, re.S | re.M)
        if files and any(held_by_programs(p) for p in files.group(1).split()):
            kept.append(paragraph)
            licence = re.search(r"^License: (.*)$", paragraph, re.M).group(1).strip()
            named.update(re.split(r"\s+(?:and|or)\s+", licence))
    licences = [p for p in paragraphs
                if p.startswith("License: ") and p.split("\n", 1)[0][9:].strip() in named]
    if not kept or not licences:
        sys.exit("notices.py: MinGW-w64's copyright file has no paragraph for the runtime")
    return "\n\n".join(kept + licences)


def between(text, start, end):
    """The part of text from the line that starts with start up to the line that starts with end."""
    match = re.search(r"^" + re.escape(start) + r".*?(?=^" + re.escape(end) + r")", text,
                      re.S | re.M)
    if not match:
        sys.exit("notices.py: GCC's copyright file has no '" + start + "'")
    return match.group(0).strip("\n")


def gcc_runtime(text):
    """GCC's copyright statement, the GCC Runtime Library Exception under which libgcc and
    libstdc++ come, and the GPL version 3 that it adds to."""
    with open(GPL_3, encoding="utf-8") as f:
        gpl = f.read().strip("\n")
    return "\n\n".join([
        between(text, "GCC is Copyright", "Files that have exception clauses"),
        "The programs hold two of GCC's runtime libraries, libgcc and libstdc++ (libstdc++-v3),\n"
        "which are licensed under the terms of the GNU General Public License (v3 or later) with\n"
        "version 3.1 of the GCC Runtime Library Exception:",
        between(text, "GCC RUNTIME LIBRARY EXCEPTION", "libquadmath/"),
        "The GNU General Public License, version 3, as " + GPL_3 + " gives it:", gpl])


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
        if component in SELECT:
            text = SELECT[component](text)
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
        for phrase in MUST_HOLD.get(component, []):
            if phrase not in body:
                sys.exit("notices.py: the notice for " + component + " lacks '" + phrase + "'")
    # Nothing of the toolchain's own programs, which the programs don't hold.
    for tool in ["mingw-w64-tools/", "widl", "gendef", "libgnat"]:
        if tool in text:
            sys.exit("notices.py: the notices name " + tool + ", which the programs don't hold")


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "write" and sys.argv[2] in COMPONENTS:
        write(sys.argv[2], sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 3 and sys.argv[1] == "check" and sys.argv[2] in COMPONENTS:
        check(sys.argv[2], sys.stdin.read())
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
