#!/usr/bin/python3
"""A folder that folds letter case, as a FAT card does, for the tests: the folder UNDER seen at AT.

    casefold_fs.py UNDER AT

A name is looked up in its folder regardless of letter case (the name as written first, then the
folder's entries compared case-folded), and kept as it was first written; everything else passes
through to UNDER. The files keep UNDER's inode numbers, so that two spellings of one name are seen
to be the same file. Mounts, then goes into the background; `fusermount -u AT` ends it.
"""

import errno
import os
import sys

from fusepy import FUSE, FuseOSError, Operations


class CaseFolding(Operations):
    def __init__(self, under):
        self.under = os.path.realpath(under)

    def real(self, path):
        """UNDER's path for `path`: each part the entry of its folder that matches it in any case,
        or, where none does, as written (a name about to be made)."""
        real = self.under
        for part in path.strip("/").split("/"):
            if not part:
                continue
            here = os.path.join(real, part)
            if not os.path.lexists(here):
                try:
                    folded = part.casefold()
                    part = next(
                        (e for e in sorted(os.listdir(real)) if e.casefold() == folded), part
                    )
                except OSError:
                    pass
                here = os.path.join(real, part)
            real = here
        return real

    def __call__(self, op, *args):
        try:
            return super().__call__(op, *args)
        except OSError as e:
            raise FuseOSError(e.errno or errno.EIO)

    def access(self, path, mode):
        if not os.access(self.real(path), mode):
            raise FuseOSError(errno.EACCES)

    def chmod(self, path, mode):
        os.chmod(self.real(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self.real(path), uid, gid, follow_symlinks=False)

    def getattr(self, path, fh=None):
        st = os.fstat(fh) if fh is not None else os.lstat(self.real(path))
        keys = ("st_mode", "st_ino", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime",
                "st_mtime", "st_ctime", "st_blocks", "st_blksize")
        return {key: getattr(st, key) for key in keys}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self.real(path))

    def readlink(self, path):
        return os.readlink(self.real(path))

    def mknod(self, path, mode, dev):
        os.mknod(self.real(path), mode, dev)

    def mkdir(self, path, mode):
        os.mkdir(self.real(path), mode)

    def rmdir(self, path):
        os.rmdir(self.real(path))

    def unlink(self, path):
        os.unlink(self.real(path))

    def symlink(self, target, source):
        os.symlink(source, self.real(target))

    def link(self, target, source):
        os.link(self.real(source), self.real(target))

    def rename(self, old, new):
        # Onto a name of the folder in another case: that entry is replaced, as FAT does.
        os.rename(self.real(old), self.real(new))

    def utimens(self, path, times=None):
        os.utime(self.real(path), times, follow_symlinks=False)

    def statfs(self, path):
        st = os.statvfs(self.real(path))
        keys = ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files",
                "f_flag", "f_frsize", "f_namemax")
        return {key: getattr(st, key) for key in keys}

    def open(self, path, flags):
        return os.open(self.real(path), flags)

    def create(self, path, mode, fi=None):
        return os.open(self.real(path), os.O_RDWR | os.O_CREAT, mode)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        if fh is not None:
            os.ftruncate(fh, length)
        else:
            os.truncate(self.real(path), length)

    def flush(self, path, fh):
        return 0

    def release(self, path, fh):
        os.close(fh)

    def fsync(self, path, datasync, fh):
        if datasync:
            os.fdatasync(fh)
        else:
            os.fsync(fh)

    def fsyncdir(self, path, datasync, fh):
        return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: casefold_fs.py UNDER AT")
    FUSE(CaseFolding(sys.argv[1]), sys.argv[2], foreground=False, use_ino=True,
         fsname="casefold")
