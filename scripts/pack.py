#!/usr/bin/env python3
"""Packs files into a download that the same inputs always make byte for byte.

pack.py ARCHIVE TOP EPOCH FILE...

ARCHIVE ends in .zip or .tar.gz; every FILE goes into the folder TOP inside it, under its own
name. Entries are sorted, dated EPOCH (seconds since 1970, UTC: the commit's date), owned by
root, and have the permissions 0755 (executables) or 0644; nothing of the machine that packs
them (its user, its clock, its time zone, the archive's own name) goes in.
"""
import gzip
import io
import os
import sys
import tarfile
import time
import zipfile


def mode_of(path):
    return 0o755 if os.access(path, os.X_OK) else 0o644


def pack_zip(archive, top, epoch, files):
    # ZIP holds local times in two-second steps: the commit's date in UTC, rounded down.
    when = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(archive, "w") as out:
        folder = zipfile.ZipInfo(top + "/", when)
        folder.create_system = 3
        folder.external_attr = (0o40755 << 16) | 0x10
        out.writestr(folder, b"")
        for path in files:
            entry = zipfile.ZipInfo(top + "/" + os.path.basename(path), when)
            entry.create_system = 3
            entry.external_attr = (0o100000 | mode_of(path)) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as data:
                out.writestr(entry, data.read(), compresslevel=9)


def pack_tar_gz(archive, top, epoch, files):
    def entry(name, kind, mode, size=0):
        info = tarfile.TarInfo(name)
        info.type, info.mode, info.size, info.mtime = kind, mode, size, epoch
        info.uid = info.gid = 0
        info.uname = info.gname = "root"
        return info

    tar_bytes = io.BytesIO()
    with tarfile.open(fileobj=tar_bytes, mode="w", format=tarfile.GNU_FORMAT) as out:
        out.addfile(entry(top, tarfile.DIRTYPE, 0o755))
        for path in files:
            with open(path, "rb") as data:
                content = data.read()
            out.addfile(entry(top + "/" + os.path.basename(path), tarfile.REGTYPE, mode_of(path),
                              len(content)), io.BytesIO(content))
    with open(archive, "wb") as raw:
        # No file name and the commit's date in the gzip header.
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=epoch, compresslevel=9) as gz:
            gz.write(tar_bytes.getvalue())


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    archive, top, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
    files = sorted(sys.argv[4:], key=os.path.basename)
    if archive.endswith(".zip"):
        pack_zip(archive, top, epoch, files)
    elif archive.endswith(".tar.gz"):
        pack_tar_gz(archive, top, epoch, files)
    else:
        sys.exit("pack.py: " + archive + ": neither .zip nor .tar.gz")


if __name__ == "__main__":
    main()
