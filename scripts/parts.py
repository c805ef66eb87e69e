#!/usr/bin/env python3
"""Lists the parts of the downloads, each with the SHA-256 of its bytes, so that two builds of one
release can be told apart part by part.

parts.py ARCHIVE...

Prints one line a part: its digest, the archive's name, the entry and the part, separated by
tabs. Of an archive: each entry's content, its metadata (name, date, permissions, owner) and, in a
ZIP, its compressed bytes; of a tar.gz, the gzip stream's header and the tar stream itself. Of a
program, the parts that the tools make: of a Mach-O, the universal header, then for each slice
its header, each load command (with the bytes it points to in __LINKEDIT: the symbols, the
signature) and each section; of an ELF or a PE program, its headers and each section. Whatever
bytes of a program no part holds are its "other bytes", so that no difference goes unnamed.
"""
import gzip
import hashlib
import io
import os
import struct
import sys
import tarfile
import zipfile

LOAD_COMMANDS = {
    0x2: "LC_SYMTAB", 0xB: "LC_DYSYMTAB", 0xC: "LC_LOAD_DYLIB", 0xE: "LC_LOAD_DYLINKER",
    0x19: "LC_SEGMENT_64", 0x1B: "LC_UUID", 0x1D: "LC_CODE_SIGNATURE",
    0x1E: "LC_SEGMENT_SPLIT_INFO", 0x22: "LC_DYLD_INFO", 0x80000022: "LC_DYLD_INFO_ONLY",
    0x24: "LC_VERSION_MIN_MACOSX", 0x26: "LC_FUNCTION_STARTS", 0x29: "LC_DATA_IN_CODE",
    0x2A: "LC_SOURCE_VERSION", 0x2B: "LC_DYLIB_CODE_SIGN_DRS", 0x2E: "LC_LINKER_OPTIMIZATION_HINT",
    0x32: "LC_BUILD_VERSION", 0x80000028: "LC_MAIN", 0x80000033: "LC_DYLD_EXPORTS_TRIE",
    0x80000034: "LC_DYLD_CHAINED_FIXUPS",
}
# The load commands whose data, in __LINKEDIT, is an offset and a size right after the command.
LINKEDIT_DATA = {0x1D, 0x1E, 0x26, 0x29, 0x2B, 0x2E, 0x80000033, 0x80000034}
CPUS = {0x0100000C: "arm64", 0x01000007: "x86_64"}


def digest(data):
    return hashlib.sha256(data).hexdigest()


class Parts:
    """The parts of one program: each a name and the ranges of its bytes."""

    def __init__(self, image):
        self.image, self.parts, self.covered = image, {}, bytearray(len(image))

    def add(self, name, *ranges):
        while name in self.parts:
            name += "'"
        hasher = hashlib.sha256()
        for start, size in ranges:
            start, end = max(0, start), min(len(self.image), start + size)
            if end > start:
                hasher.update(self.image[start:end])
                self.covered[start:end] = b"\1" * (end - start)
        self.parts[name] = hasher.hexdigest()

    def finish(self, prefix=""):
        rest = bytes(b for b, seen in zip(self.image, self.covered) if not seen)
        self.parts[prefix + "other bytes"] = digest(rest)
        return self.parts


def c_string(data):
    return data.split(b"\0", 1)[0].decode("utf-8", "replace")


def macho_slice(image, arch, parts):
    """ARCH names the slice of a universal program, and is empty for a program of one slice."""
    _, _, _, _, commands, size_of_commands, _, _ = struct.unpack_from("<IiiIIIII", image, 0)
    arch = arch + " " if arch else ""
    parts.add(f"{arch}mach header", (0, 32))
    at = 32
    for _ in range(commands):
        command, size = struct.unpack_from("<II", image, at)
        name = LOAD_COMMANDS.get(command, hex(command))
        ranges = [(at, size)]
        if command == 0x19:
            segment = c_string(image[at + 8:at + 24])
            name += " " + segment
            sections = struct.unpack_from("<I", image, at + 64)[0]
            for i in range(sections):
                header = at + 72 + 80 * i
                section = c_string(image[header:header + 16])
                size_of, offset = struct.unpack_from("<QI", image, header + 40)
                kind = struct.unpack_from("<I", image, header + 64)[0] & 0xFF
                # Sections of zeros that the file doesn't hold (S_ZEROFILL and the like).
                held = kind not in (0x1, 0xC, 0x12) and offset
                parts.add(f"{arch}section {segment},{section}", (offset, size_of) if held else (0, 0))
        elif command in (0xC, 0xE):
            name += " " + c_string(image[at + struct.unpack_from("<I", image, at + 8)[0]:at + size])
        elif command == 0x2:
            symbols, count, strings, strings_size = struct.unpack_from("<IIII", image, at + 8)
            ranges += [(symbols, 16 * count), (strings, strings_size)]
        elif command == 0xB:
            indirect, count = struct.unpack_from("<II", image, at + 56)
            ranges.append((indirect, 4 * count))
        elif command in (0x22, 0x80000022):
            fields = struct.unpack_from("<10I", image, at + 8)
            ranges += [(fields[i], fields[i + 1]) for i in range(0, 10, 2)]
        elif command in LINKEDIT_DATA:
            ranges.append(struct.unpack_from("<II", image, at + 8))
        parts.add(f"{arch}{name}", *ranges)
        at += size
    return 32 + size_of_commands


def macho(image):
    out = {}
    if struct.unpack_from(">I", image, 0)[0] == 0xCAFEBABE:
        count = struct.unpack_from(">I", image, 4)[0]
        universal = Parts(image)
        universal.add("universal header", (0, 8 + 20 * count))
        for i in range(count):
            cpu, _, offset, size, _ = struct.unpack_from(">iiIII", image, 8 + 20 * i)
            arch = CPUS.get(cpu & 0xFFFFFFFF, hex(cpu & 0xFFFFFFFF))
            parts = Parts(image[offset:offset + size])
            macho_slice(parts.image, arch, parts)
            out.update(parts.finish(arch + " "))
            universal.covered[offset:offset + size] = b"\1" * size
        out.update(universal.finish())
        return out
    parts = Parts(image)
    macho_slice(image, "", parts)
    return parts.finish()


def elf(image):
    parts = Parts(image)
    (phoff, shoff, _, _, phentsize, phnum, shentsize, shnum, shstrndx) = struct.unpack_from(
        "<QQIHHHHHH", image, 32)
    parts.add("ELF header", (0, 64))
    parts.add("program headers", (phoff, phentsize * phnum))
    parts.add("section headers", (shoff, shentsize * shnum))
    headers = [struct.unpack_from("<IIQQQQ", image, shoff + shentsize * i) for i in range(shnum)]
    names = headers[shstrndx][4] if shnum else 0
    for name_at, kind, _, _, offset, size in headers[1:]:
        name = c_string(image[names + name_at:names + name_at + 256])
        parts.add(f"section {name}", (offset, size) if kind != 8 else (0, 0))  # SHT_NOBITS
    return parts.finish()


def pe(image):
    parts = Parts(image)
    header = struct.unpack_from("<I", image, 0x3C)[0]
    sections, _, _, _, optional_size = struct.unpack_from("<HIIIH", image, header + 6)
    parts.add("DOS header and stub", (0, header))
    parts.add("PE and COFF header", (header, 24))
    parts.add("optional header", (header + 24, optional_size))
    table = header + 24 + optional_size
    parts.add("section table", (table, 40 * sections))
    for i in range(sections):
        at = table + 40 * i
        name = image[at:at + 8].rstrip(b"\0").decode("ascii", "replace")
        size, offset = struct.unpack_from("<II", image, at + 16)
        parts.add(f"section {name}", (offset, size))
    return parts.finish()


def program_parts(data):
    if data[:4] in (b"\xca\xfe\xba\xbe", b"\xcf\xfa\xed\xfe"):
        return macho(data)
    if data[:4] == b"\x7fELF":
        return elf(data)
    if data[:2] == b"MZ":
        return pe(data)
    return {}


def entries(archive):
    """Each entry's name, content, metadata and (ZIP) compressed bytes; the container's parts."""
    name = os.path.basename(archive)
    with open(archive, "rb") as raw:
        blob = raw.read()
    if name.endswith(".zip"):
        with zipfile.ZipFile(io.BytesIO(blob)) as z:
            for info in z.infolist():
                start = info.header_offset + 30 + len(info.filename.encode()) + len(info.extra)
                local_extra = struct.unpack_from("<H", blob, info.header_offset + 28)[0]
                start += local_extra - len(info.extra)
                metadata = repr((info.filename, info.date_time, info.external_attr,
                                 info.create_system, info.compress_type, info.extra,
                                 info.comment, info.flag_bits)).encode()
                yield info.filename.rstrip("/"), z.read(info), metadata, \
                    blob[start:start + info.compress_size]
        return
    stream = gzip.decompress(blob)
    # The gzip header: its flags, date, the compressor's level and system.
    yield "", None, None, blob[:10]
    with tarfile.open(fileobj=io.BytesIO(stream)) as tar:
        for member in tar.getmembers():
            metadata = repr((member.name, member.mode, member.mtime, member.uid, member.gid,
                             member.uname, member.gname, member.type, member.linkname)).encode()
            content = tar.extractfile(member).read() if member.isfile() else b""
            yield member.name, content, metadata, None


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for archive in sys.argv[1:]:
        name = os.path.basename(archive)
        for entry, content, metadata, packed in entries(archive):
            if content is None:
                print(f"{digest(packed)}\t{name}\t(the archive)\tgzip header")
                continue
            print(f"{digest(content)}\t{name}\t{entry}\tcontent")
            print(f"{digest(metadata)}\t{name}\t{entry}\tmetadata")
            if packed is not None:
                print(f"{digest(packed)}\t{name}\t{entry}\tcompressed bytes")
            for part, value in program_parts(content).items():
                print(f"{value}\t{name}\t{entry}\t{part}")


if __name__ == "__main__":
    main()
