#!/usr/bin/env python3
"""Says whether downloads are a release's bytes, and where they are not, what differs and what
can explain it (scripts/verify-release).

release_diff.py RELEASE BUILT WHAT

RELEASE is a release's folder, releases/VERSION: its SHA256SUMS, build-record.txt, parts.txt (the
digest of each part of its downloads, scripts/parts.py) and, where it has any, known-differences.
BUILT is a folder of downloads, with the build record of the tools that made them where they were
built here. WHAT names them in the messages ("the downloads built from COMMIT").

For each archive that differs, the entries that differ and, of a program, the parts that differ
(a Mach-O's load commands and sections, an ELF's or a PE's sections), beside the differences
between the release's build record and this one. A tool that differs is blamed only for the parts
that it could have made. Exits 0 when every archive is the release's bytes; 3 when each part that
differs is one of the release's known differences, or one that a tool that differs could have
made; 1 when a part differs that neither explains: a build that depends on something it shouldn't.
"""
import fnmatch
import os
import re
import subprocess
import sys

# The record's tools by what they made: the archives (Python and its zlib, which pack them and
# write NOTICES.txt), and each download's programs (CMake, which runs the compilers, and the
# compilers, linkers and libraries of each), as patterns of the record's names (record_name).
PACKING = [r"python3", r"deb python3.*", r"deb libpython.*", r"deb zlib1g"]
CMAKE = [r"cmake", r"deb cmake.*"]
PROGRAMS = {
    "Windows": CMAKE + [r"deb .*mingw.*"],
    "macOS": CMAKE + [r"zig", r"llvm-lipo", r"llvm-strip", r"deb llvm.*"],
    "Linux-x86_64": CMAKE + [r"zig", r"zig x86_64-linux-musl", r"deb libgcc-[0-9]+-dev"],
    "Linux-aarch64": CMAKE + [r"zig", r"zig aarch64-linux-musl",
                              r"deb libgcc-[0-9]+-dev-arm64-cross"],
}
NOTICES = {"Windows": [r"deb .*mingw.*"], "macOS": [r"zig"], "Linux-x86_64": [r"zig"],
           "Linux-aarch64": [r"zig"]}
# An entry's own parts, which a program's parts make up.
WHOLE = ("content", "compressed bytes")


def say(text):
    print("scripts/verify-release: " + text, file=sys.stderr)


def read_lines(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as data:
        return [line.rstrip("\n") for line in data if line.strip() and not line.startswith("#")]


def record_name(line):
    """The tool that a line of a build record is about: 'deb PACKAGE', or its first words."""
    if line.startswith("deb "):
        return " ".join(line.split()[:2])
    head = line.split(":", 1)[0] if re.match(r"zig [a-z0-9_]+-linux-musl:", line) else line.split()[0]
    return head


def system_of(archive):
    match = re.search(r"-(Windows|macOS|Linux-[a-z0-9_]+)\.(zip|tar\.gz)$", archive)
    return match.group(1) if match else ""


def makers(archive, entry, part, program_entries):
    """The patterns of the tools that could have made PART of ENTRY in ARCHIVE."""
    system = system_of(archive)
    if part in ("metadata", "compressed bytes", "gzip header"):
        return PACKING
    if (archive, entry) in program_entries:
        return PROGRAMS.get(system, [])
    if entry.endswith("/NOTICES.txt"):
        return PACKING + NOTICES.get(system, [])
    return []  # the commit's own files: the README, the CHANGELOG, the LICENSE, the launchers


def parts_of(path):
    parts = {}
    for line in read_lines(path) if isinstance(path, str) else path:
        value, archive, entry, part = line.split("\t")
        parts[(archive, entry, part)] = value
    return parts


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    release, built, what = sys.argv[1:]
    version = os.path.basename(os.path.normpath(release))
    sums = {line.split()[1]: line.split()[0] for line in read_lines(os.path.join(release, "SHA256SUMS"))}
    present = [name for name in sums if os.path.exists(os.path.join(built, name))]
    missing = [name for name in sums if name not in present]
    if not present:
        say(f"{built} holds none of release {version}'s downloads: {', '.join(sums)}")
        return 1
    got = {}
    for name in present:
        digest = subprocess.run(["sha256sum", os.path.join(built, name)], capture_output=True,
                                text=True, check=True).stdout.split()[0]
        got[name] = digest
    recorded = read_lines(os.path.join(release, "build-record.txt"))
    this = read_lines(os.path.join(built, "build-record.txt"))
    tools = ([("<", line) for line in recorded if line not in this] +
             [(">", line) for line in this if line not in recorded])
    differing_tools = sorted({record_name(line) for _, line in tools})
    if missing:
        say(f"{built} doesn't hold {', '.join(missing)}: checked only the others")

    different = [name for name in present if got[name] != sums[name]]
    if not different:
        say(f"{what} are release {version}'s bytes:")
        for name in present:
            print(f"{got[name]}  {name}")
        if tools:
            say("though these tools differ from the release's record:")
            for sign, line in tools:
                print(f"{sign} {line}", file=sys.stderr)
        return 0

    say(f"{what} are not release {version}'s bytes ('<' the release, '>' this build):")
    for name in different:
        print(f"< {sums[name]}  {name}\n> {got[name]}  {name}", file=sys.stderr)
    release_parts = parts_of(os.path.join(release, "parts.txt"))
    listing = subprocess.run(
        [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "parts.py")] +
        [os.path.join(built, name) for name in different], capture_output=True, text=True,
        check=True).stdout.splitlines()
    built_parts = parts_of(listing)
    # Known differences: ARCHIVE, ENTRY and PART patterns, one a line; their reason, the comment.
    known_path = os.path.join(release, "known-differences")
    known = [tuple(line.split("\t")) for line in read_lines(known_path)]
    reason = " ".join(line[1:].strip() for line in open(known_path, encoding="utf-8")
                      if line.startswith("#")) if known else ""

    unexplained, blamed, known_seen = [], {}, []
    for name in different:
        if not any(key[0] == name for key in release_parts):
            # Without the parts, any tool that differs could have made the difference.
            say(f"{name}: releases/{version}/parts.txt lists no part of it, so what differs in it"
                " can't be told")
            for tool in differing_tools:
                blamed.setdefault(tool, []).append(name)
            if not differing_tools:
                unexplained.append(name)
            continue
        keys = [key for key in dict.fromkeys(list(release_parts) + list(built_parts))
                if key[0] == name]
        programs = {(key[0], key[1]) for key in keys if key[2] not in WHOLE + ("metadata",)}
        by_entry = {}
        for key in keys:
            if release_parts.get(key) == built_parts.get(key):
                continue
            archive, entry, part = key
            # A program's content differs through its parts; a compression through its content.
            if part in WHOLE and (archive, entry) in programs:
                continue
            if part == "compressed bytes" and \
                    release_parts.get(key[:2] + ("content",)) != built_parts.get(key[:2] + ("content",)):
                continue
            if key not in release_parts:
                part += " (not in the release)"
            elif key not in built_parts:
                part += " (only in the release)"
            by_entry.setdefault(entry, []).append(part)
            if any(fnmatch.fnmatchcase(archive, a) and fnmatch.fnmatchcase(entry, e) and
                   fnmatch.fnmatchcase(key[2], p) for a, e, p in known):
                known_seen.append((entry, key[2]))
                continue
            able = [tool for tool in differing_tools
                    if any(re.fullmatch(pattern, tool) for pattern in makers(archive, entry, key[2], programs))]
            if able:
                for tool in able:
                    blamed.setdefault(tool, []).append(f"{entry}: {key[2]}")
            else:
                unexplained.append(f"{entry or '(the archive)'}: {key[2]}")
        say(f"{name}: the entries that differ, and their parts:")
        for entry, parts in by_entry.items():
            print(f"  {entry or '(the archive)'}: {', '.join(parts)}", file=sys.stderr)

    if known_seen:
        say(f"release {version}'s known difference: {reason}")
    if tools:
        say("this machine's tools differ from those that made the release ('<' the release, '>'"
            " this machine):")
        for sign, line in tools:
            print(f"{sign} {line}", file=sys.stderr)
        for tool, parts in blamed.items():
            say(f"{tool}, which differs, could have made: {'; '.join(parts)}")
        idle = [tool for tool in differing_tools if tool not in blamed]
        if idle:
            say(f"and could have made none of the parts that differ: {', '.join(idle)}")
    if unexplained:
        say("no difference of the tools" + (" nor known difference" if known else "") +
            " could have made: " + "; ".join(unexplained) + ": the build depends on something"
            " else")
        return 1
    return 3


if __name__ == "__main__":
    sys.exit(main())
