#!/usr/bin/env python3
"""Checks the macOS program as the downloads need it, without a Mac.

check-macos.py PROGRAM FOLDER

PROGRAM must be a universal Mach-O with exactly the arm64 and x86_64 slices, each for macOS 11.0
or later, linking no library but libSystem, keeping no local symbol, its UUID that of its own bytes
(macho_uuid.py), the same whatever machine built it; the arm64 slice must carry a
valid ad-hoc signature named after the program (every page hash of its code directory
recomputed), which Apple silicon requires; and no slice
may hold the path FOLDER of the machine that built it. Prints what it found; exits 1 on a fault.
"""
import hashlib
import os
import struct
import sys

from macho_uuid import derived_uuid

FAT_MAGIC = 0xCAFEBABE
MH_MAGIC_64 = 0xFEEDFACF
CPU_ARM64, CPU_X86_64 = 0x0100000C, 0x01000007
LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB, LC_LAZY_LOAD_DYLIB = (
    0xC, 0x80000018, 0x8000001F, 0x20)
LC_CODE_SIGNATURE, LC_BUILD_VERSION, LC_VERSION_MIN_MACOSX, LC_SYMTAB = 0x1D, 0x32, 0x24, 0x2
LC_UUID = 0x1B
N_EXT = 0x01
CSMAGIC_EMBEDDED_SIGNATURE, CSMAGIC_CODEDIRECTORY = 0xFADE0CC0, 0xFADE0C02
CS_ADHOC, CS_HASHTYPE_SHA256 = 0x2, 2
PLATFORM_MACOS = 1


def version_text(encoded):
    return f"{encoded >> 16}.{(encoded >> 8) & 0xFF}.{encoded & 0xFF}"


def check_signature(image, offset, size, name, faults):
    blob = image[offset:offset + size]
    magic, _, count = struct.unpack_from(">III", blob, 0)
    if magic != CSMAGIC_EMBEDDED_SIGNATURE:
        faults.append("the signature is not an embedded signature")
        return
    for i in range(count):
        kind, at = struct.unpack_from(">II", blob, 12 + 8 * i)
        if kind != 0:  # the code directory
            continue
        (magic, _, version, flags, hash_offset, identifier_offset, special_slots, code_slots,
         code_limit, hash_size, hash_type, _, page_shift) = struct.unpack_from(
             ">IIIIIIIIIBBBB", blob, at)
        if magic != CSMAGIC_CODEDIRECTORY:
            break
        # The signing tool names the signature after the file it wrote, which must be the
        # program's own name, not that of a file the build made on the way.
        identifier = blob[at + identifier_offset:].split(b"\0", 1)[0].decode("utf-8", "replace")
        if identifier != name:
            faults.append(f"the arm64 signature's identifier is '{identifier}', not '{name}'")
        if not flags & CS_ADHOC:
            faults.append("the arm64 signature is not ad hoc")
        if hash_type != CS_HASHTYPE_SHA256 or hash_size != 32:
            faults.append(f"the arm64 signature hashes with type {hash_type}")
            return
        if code_limit != offset:
            faults.append(f"the signature covers {code_limit} bytes, the code ends at {offset}")
        page = 1 << page_shift if page_shift else code_limit
        if code_slots != (code_limit + page - 1) // page:
            faults.append(f"{code_slots} page hashes for {code_limit} bytes")
        for slot in range(code_slots):
            start = slot * page
            recorded = blob[at + hash_offset + slot * hash_size:][:hash_size]
            actual = hashlib.sha256(image[start:min(start + page, code_limit)]).digest()
            if recorded != actual:
                faults.append(f"page {slot} of the arm64 slice doesn't match its signature")
                return
        print(f"  arm64: ad-hoc signature '{identifier}' valid, {code_slots} pages of {page} bytes")
        return
    faults.append("the signature has no code directory")


def check_slice(name, image, folder, program_name, faults):
    magic, _, _, _, commands, _, _, _ = struct.unpack_from("<IiiIIIII", image, 0)
    if magic != MH_MAGIC_64:
        faults.append(f"{name}: not a 64-bit Mach-O")
        return
    at, minimum, libraries, signature, local_symbols, uuid = 32, None, [], None, 0, None
    for _ in range(commands):
        command, size = struct.unpack_from("<II", image, at)
        if command == LC_BUILD_VERSION:
            platform, minimum = struct.unpack_from("<II", image, at + 8)
            if platform != PLATFORM_MACOS:
                faults.append(f"{name}: built for platform {platform}, not macOS")
        elif command == LC_VERSION_MIN_MACOSX:
            minimum = struct.unpack_from("<I", image, at + 8)[0]
        elif command in (LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB, LC_LAZY_LOAD_DYLIB):
            name_at = struct.unpack_from("<I", image, at + 8)[0]
            libraries.append(image[at + name_at:at + size].split(b"\0")[0].decode())
        elif command == LC_CODE_SIGNATURE:
            signature = struct.unpack_from("<II", image, at + 8)
        elif command == LC_UUID:
            uuid = image[at + 8:at + 24]
        elif command == LC_SYMTAB:
            symbols_at, count = struct.unpack_from("<II", image, at + 8)
            # Each a 16-byte nlist_64, its type the fifth byte: local unless N_EXT is set.
            local_symbols = sum(1 for i in range(count)
                                if not image[symbols_at + 16 * i + 4] & N_EXT)
        at += size
    print(f"  {name}: macOS {version_text(minimum) if minimum else '?'} or later, "
          f"libraries {', '.join(libraries)}")
    if minimum != 11 << 16:
        faults.append(f"{name}: declares macOS {version_text(minimum or 0)}, not 11.0")
    if libraries != ["/usr/lib/libSystem.B.dylib"]:
        faults.append(f"{name}: links {libraries}")
    if folder.encode() in image:
        faults.append(f"{name}: holds the path {folder}")
    if local_symbols:
        faults.append(f"{name}: keeps {local_symbols} local symbols")
    if uuid is None:
        faults.append(f"{name}: no UUID")
    elif uuid != derived_uuid(image):
        faults.append(f"{name}: its UUID {uuid.hex()} is not that of its bytes, which depends on"
                      " the machine that built it")
    if name == "arm64":
        if signature is None:
            faults.append("arm64: no signature")
        else:
            check_signature(image, signature[0], signature[1], program_name, faults)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, folder = sys.argv[1], sys.argv[2]
    with open(program, "rb") as data:
        image = data.read()
    faults = []
    magic, count = struct.unpack_from(">II", image, 0)
    if magic != FAT_MAGIC:
        sys.exit(f"check-macos.py: {program} is not a universal program")
    slices = {}
    for i in range(count):
        cpu, _, offset, size, _ = struct.unpack_from(">iiIII", image, 8 + 20 * i)
        name = {CPU_ARM64: "arm64", CPU_X86_64: "x86_64"}.get(cpu & 0xFFFFFFFF, hex(cpu))
        slices[name] = image[offset:offset + size]
    print(f"{program}: universal, {', '.join(sorted(slices))}")
    if sorted(slices) != ["arm64", "x86_64"]:
        faults.append(f"the slices are {sorted(slices)}, not arm64 and x86_64")
    for name, image_of_slice in sorted(slices.items()):
        check_slice(name, image_of_slice, folder, os.path.basename(program), faults)
    for fault in faults:
        print("check-macos.py: " + fault, file=sys.stderr)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
