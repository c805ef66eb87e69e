#!/usr/bin/env python3
"""Gives a macOS program's slice the UUID of its own bytes.

macho_uuid.py SLICE

SLICE is a thin 64-bit Mach-O. Its LC_UUID becomes the MD5 of its bytes up to its code signature
(all of them where it has none), the UUID's own 16 bytes taken as zeros, as an RFC 4122 version 3
UUID, as Apple's linker makes it. Zig's linker hashes the program in as many pieces as the
building machine has processors, so that its UUID differs from one machine to the next; this one
is the same wherever the same bytes are linked. The signature, which covers the UUID, is then
stale: the caller makes it anew (LLVM's strip does, over what it writes).
"""
import hashlib
import struct
import sys

MH_MAGIC_64 = 0xFEEDFACF
LC_UUID, LC_CODE_SIGNATURE = 0x1B, 0x1D


def uuid_and_signed_end(image):
    """The offset of the LC_UUID's 16 bytes, and where the bytes before the signature end."""
    magic, _, _, _, commands = struct.unpack_from("<IiiII", image, 0)
    if magic != MH_MAGIC_64:
        raise ValueError("not a 64-bit Mach-O")
    at, uuid_at, end = 32, None, len(image)
    for _ in range(commands):
        command, size = struct.unpack_from("<II", image, at)
        if command == LC_UUID:
            uuid_at = at + 8
        elif command == LC_CODE_SIGNATURE:
            end = struct.unpack_from("<I", image, at + 8)[0]
        at += size
    if uuid_at is None:
        raise ValueError("no LC_UUID")
    return uuid_at, end


def derived_uuid(image):
    """The UUID of IMAGE's bytes, whatever UUID it holds now."""
    uuid_at, end = uuid_and_signed_end(image)
    digest = bytearray(hashlib.md5(image[:uuid_at] + bytes(16) + image[uuid_at + 16:end]).digest())
    digest[6] = (digest[6] & 0x0F) | 0x30
    digest[8] = (digest[8] & 0x3F) | 0x80
    return bytes(digest)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as data:
        image = bytearray(data.read())
    try:
        uuid_at, _ = uuid_and_signed_end(image)
    except ValueError as error:
        sys.exit(f"macho_uuid.py: {error}: '{sys.argv[1]}'")
    image[uuid_at:uuid_at + 16] = derived_uuid(image)
    with open(sys.argv[1], "r+b") as data:
        data.write(image)


if __name__ == "__main__":
    main()
