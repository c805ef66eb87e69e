// The operating-system services on Linux and macOS.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#ifdef __linux__
#include <linux/fs.h>    // FS_IOC_GETVERSION
#include <linux/stat.h>  // struct statx, which musl's headers don't declare
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#endif
#ifdef __APPLE__
#include <sys/mount.h>
#endif
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

#include "platform.h"

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Gives `f` the descriptor `fd` that a call just returned; the call's error when it failed.
std::error_code adopt(int fd, file& f) {
  if (fd < 0) return last_error();
  f = file(fd);
  return {};
}

// Whether an error from following a link means that its target is not there.
bool is_absent(int error) { return error == ENOENT || error == ENOTDIR; }

entry_kind kind_of(mode_t mode, bool through_link) {
  if (S_ISREG(mode)) return entry_kind::regular_file;
  if (S_ISDIR(mode)) return through_link ? entry_kind::folder_link : entry_kind::folder;
  return entry_kind::passed_over;
}

// What the entry at `path` is, its links followed; the listing's type is used where it tells.
// An entry gone since it was listed, or a link whose target is absent, is passed over.
std::error_code kind_from(unsigned char listed_type, const std::string& path, entry_kind& kind) {
  struct stat status;
  kind = entry_kind::passed_over;
  if (listed_type == DT_REG) kind = entry_kind::regular_file;
  if (listed_type == DT_DIR) kind = entry_kind::folder;
  if (listed_type == DT_REG || listed_type == DT_DIR) return {};
  bool is_link = listed_type == DT_LNK;
  if (listed_type == DT_UNKNOWN) {
    if (lstat(path.c_str(), &status) != 0)
      return errno == ENOENT ? std::error_code() : last_error();
    if (!S_ISLNK(status.st_mode)) {
      kind = kind_of(status.st_mode, false);
      return {};
    }
    is_link = true;
  }
  if (!is_link) return {};
  if (stat(path.c_str(), &status) != 0) return is_absent(errno) ? std::error_code() : last_error();
  kind = kind_of(status.st_mode, true);
  return {};
}

std::error_code write_fd(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::error_code sync_descriptor(int fd) {
#ifdef __APPLE__
  // fsync leaves the data in the drive's own cache on macOS.
  if (fcntl(fd, F_FULLFSYNC) == 0) return {};
#endif
  if (fsync(fd) != 0) return last_error();
  return {};
}

file_status status_from(const struct stat& status) {
  file_status result;
  result.device = static_cast<std::uint64_t>(status.st_dev);
  result.index = static_cast<std::uint64_t>(status.st_ino);
  result.size = static_cast<std::uint64_t>(status.st_size);
#ifdef __APPLE__
  const struct timespec &modified = status.st_mtimespec, &changed = status.st_ctimespec;
#else
  const struct timespec &modified = status.st_mtim, &changed = status.st_ctim;
#endif
  auto time_of = [](const struct timespec& time) {
    return file_status::time{static_cast<std::int64_t>(time.tv_sec),
                             static_cast<std::int64_t>(time.tv_nsec)};
  };
  result.modified = time_of(modified);
  result.changed = time_of(changed);
  result.regular = S_ISREG(status.st_mode);
  return result;
}

}  // namespace

native_string system_path(const native_string& path) { return path; }

namespace {

// What the value of an error of saves_directory says: 1 + 3 * how XDG_CONFIG_HOME is unfit + how
// HOME is (USERPROFILE is not set).
unfit_environment unfit_in(int value) {
  return {true, static_cast<unfit>((value - 1) / 3), static_cast<unfit>((value - 1) % 3)};
}

// The errors of saves_directory. message() is English; error_text (messages.h) gives the same
// words in the language in use.
class environment_category : public std::error_category {
 public:
  const char* name() const noexcept override { return "environment"; }
  std::string message(int value) const override {
    unfit_environment why = unfit_in(value);
    std::string text(unfit_environment_text);
    for (unfit variable : {why.config, why.home})
      text.replace(text.find("{}"), 2, unfit_texts[static_cast<std::size_t>(variable)]);
    return text;
  }
};

const std::error_category& environment() {
  static const environment_category category;
  return category;
}

unfit unfit_of(const char* value) {
  return !value ? unfit::not_set : value[0] == '\0' ? unfit::empty : unfit::relative;
}

}  // namespace

bool unfit_environment_of(std::error_code error, unfit_environment& why) {
  if (error.category() != environment() || error.value() < 1 || error.value() > 9) return false;
  why = unfit_in(error.value());
  return true;
}

std::error_code saves_directory(fs::path& saves) {
  // A Windows profile folder, from Linux (WSL) for instance.
  if (const char* profile = std::getenv("USERPROFILE")) {
    saves = std::string(profile) + "/AppData/Roaming/StardewValley/Saves";
    return {};
  }
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') {
    saves = fs::path(config) / "StardewValley" / "Saves";
    return {};
  }
  // A relative HOME, like a relative XDG_CONFIG_HOME, would be read from the current folder.
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') {
    saves = fs::path(home) / ".config" / "StardewValley" / "Saves";
    return {};
  }
  return {1 + 3 * static_cast<int>(unfit_of(config)) + static_cast<int>(unfit_of(home)),
          environment()};
}

void home_of_every_saves_folder(fs::path& home) {
  home.clear();
#ifdef __linux__
  const char* home_text = std::getenv("HOME");
  // A relative HOME is refused as saves_directory refuses it.
  if (std::getenv("USERPROFILE") || !home_text || home_text[0] != '/') return;
  // A trailing separator or a "." doesn't make another folder of ~/.config.
  auto folder = [](const fs::path& path) { return path.lexically_normal() / ""; };
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/' && folder(config) != folder(fs::path(home_text) / ".config"))
    return;
  home = home_text;
#endif
}

// An open listing, and the type that it gave its last entry.
struct listing {
  DIR* dir;
  unsigned char type = DT_UNKNOWN;
};

void listing_closer::operator()(listing* open) const {
  // Only read: an error from its close loses nothing.
  closedir(open->dir);
  delete open;
}

std::error_code open_listing(const native_string& dir, listing_ptr& open) {
  DIR* opened = opendir(dir.c_str());
  if (!opened) return last_error();
  open.reset(new listing{opened});
  return {};
}

std::error_code next_entry(listing& open, native_string& name) {
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(open.dir);
    if (!entry) {
      name.clear();
      return errno != 0 ? last_error() : std::error_code();
    }
    name = entry->d_name;
    if (name == "." || name == "..") continue;
    open.type = entry->d_type;
    return {};
  }
}

std::error_code kind_of_entry(const listing& open, const native_string& dir,
                              const native_string& name, entry_kind& kind) {
  return kind_from(open.type, dir + '/' + name, kind);
}

namespace {

#ifdef __linux__
// Sets `status` to the status of `path` relative to the folder `at` (AT_EMPTY_PATH: of `at`
// itself), links followed, asked of the file system itself: a FUSE or network file system keeps
// one of its own, which this computer's copy may lag behind (AT_STATX_FORCE_SYNC). `done` false
// where the system has no statx (before Linux 4.11, or a sandbox's filter).
std::error_code status_now(int at, const char* path, int flags, file_status& status, bool& done) {
  struct statx information;
  done = false;
  if (syscall(SYS_statx, at, path, flags | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &information) !=
      0)
    return errno == ENOSYS || errno == EPERM ? std::error_code() : last_error();
  constexpr unsigned needed = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;
  if ((information.stx_mask & needed) != needed) return {};
  done = true;
  status.device =
      static_cast<std::uint64_t>(makedev(information.stx_dev_major, information.stx_dev_minor));
  status.index = information.stx_ino;
  status.size = information.stx_size;
  status.modified = {information.stx_mtime.tv_sec, information.stx_mtime.tv_nsec};
  status.changed = {information.stx_ctime.tv_sec, information.stx_ctime.tv_nsec};
  status.regular = S_ISREG(information.stx_mode);
  return {};
}
#endif

}  // namespace

namespace {

// Sets `status` to that of the open file `fd` where `path` is null, or of `path`, links followed:
// asked of the file system itself where Linux can (status_now), of the system's copy otherwise.
std::error_code status_of_file(int fd, const char* path, file_status& status) {
#ifdef __linux__
  bool done = false;
  std::error_code error = path ? status_now(AT_FDCWD, path, 0, status, done)
                               : status_now(fd, "", AT_EMPTY_PATH, status, done);
  if (error || done) return error;
#endif
  struct stat information;
  if ((path ? stat(path, &information) : fstat(fd, &information)) != 0) return last_error();
  status = status_from(information);
  return {};
}

}  // namespace

std::error_code status_of(const file& f, file_status& status) {
  return status_of_file(f.handle(), nullptr, status);
}

std::error_code status_of(const fs::path& path, file_status& status) {
  return status_of_file(no_file, path.c_str(), status);
}

std::error_code mark_state_of(const fs::path& path, std::uint64_t longest, mark_state& state) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) {
    if (errno != ENOENT) return last_error();
    state = mark_state::absent;
    return {};
  }
  bool own = S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) <= longest &&
             status.st_uid == geteuid();
  state = own ? mark_state::own : mark_state::other;
  return {};
}

namespace {

#ifdef __linux__
// Whether a file system of the type `type` (statfs's f_type) gives each file a number of its own
// that stays the file's across mounts: ext2 to ext4, XFS, Btrfs, tmpfs, F2FS, ZFS, bcachefs. FAT
// and exFAT make them up at each mount; network, FUSE and overlay file systems may.
bool numbers_last(unsigned long type) {
  switch (type) {
    case 0xef53ul:      // ext2, ext3, ext4
    case 0x58465342ul:  // XFS
    case 0x9123683eul:  // Btrfs
    case 0x01021994ul:  // tmpfs
    case 0xf2f52010ul:  // F2FS
    case 0x2fc12fc1ul:  // ZFS
    case 0xca451a4eul:  // bcachefs
      return true;
  }
  return false;
}
#endif

}  // namespace

file_identity identity_of(const file& f) {
  file_identity identity;
  struct stat status;
  struct statfs system;
  if (fstat(f.handle(), &status) != 0 || fstatfs(f.handle(), &system) != 0) return {};
  identity.number[0] = static_cast<std::uint64_t>(status.st_ino);
#ifdef __linux__
  if (!numbers_last(static_cast<unsigned long>(system.f_type))) return {};
  // A random number that ext4 gives each inode anew, a transaction's number on Btrfs.
  int generation = 0;
  if (ioctl(f.handle(), FS_IOC_GETVERSION, &generation) == 0) {
    identity.how = file_identity::kind::generation;
    identity.tell[0] = static_cast<std::uint32_t>(generation);
    return identity;
  }
  struct statx information;
  if (syscall(SYS_statx, f.handle(), "", AT_EMPTY_PATH, STATX_BTIME, &information) != 0 ||
      !(information.stx_mask & STATX_BTIME))
    return {};
  identity.how = file_identity::kind::birth;
  identity.tell[0] = static_cast<std::uint64_t>(information.stx_btime.tv_sec);
  identity.tell[1] = information.stx_btime.tv_nsec;
  return identity;
#elif defined(__APPLE__)
  std::string_view type = system.f_fstypename;
  if (type != "apfs" && type != "hfs") return {};
  identity.how = file_identity::kind::birth;
  identity.tell[0] = static_cast<std::uint64_t>(status.st_birthtimespec.tv_sec);
  identity.tell[1] = static_cast<std::uint64_t>(status.st_birthtimespec.tv_nsec);
  return identity;
#else
  (void)system;
  return {};
#endif
}

bool is_refused_by_folder(std::error_code error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
         error == std::errc::read_only_file_system || error == std::errc::filename_too_long;
}

bool is_held_by_other(std::error_code error) {
  return error == std::errc::device_or_resource_busy || error == std::errc::text_file_busy;
}

namespace {

// Takes the lock that runs take on the saves folder, and that tells a live run's file from a
// leftover, without waiting: busy when another holds it.
std::error_code hold(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::make_error_code(std::errc::device_or_resource_busy);
    return last_error();
  }
  return {};
}

}  // namespace

std::error_code open_folder(const fs::path& dir, file& folder) {
  return adopt(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), folder);
}

std::error_code lock_folder(file& held) {
  // The lock is on the folder itself, so it creates no file, and the system drops it with the
  // last descriptor, when the process ends however it ends. NFS takes an exclusive lock only on a
  // descriptor open for writing, which a folder can't be: there runs are kept apart by each
  // save's lock alone.
  std::error_code error = hold(held.handle());
  return error == std::errc::bad_file_descriptor ? std::error_code() : error;
}

std::error_code lock_folders_above(const fs::path& dir, std::vector<file>& held) {
  fs::path target;
  // realpath failed: only `dir`'s own lock keeps runs over it apart.
  if (final_path_of(dir, target)) return {};
  for (fs::path up = target.parent_path(); !up.empty(); up = up.parent_path()) {
    file folder(open(up.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int locked = -1;
    while (folder.is_open() && (locked = flock(folder.handle(), LOCK_SH | LOCK_NB)) != 0 &&
           errno == EINTR) {
    }
    if (locked != 0 && folder.is_open() && errno == EWOULDBLOCK)
      return std::make_error_code(std::errc::device_or_resource_busy);
    if (locked == 0) held.push_back(std::move(folder));
    if (!up.has_relative_path()) break;  // the root
  }
  return {};
}

std::error_code what_is_in_the_way(const fs::path& path, in_the_way& found) {
  struct stat status;
  found = in_the_way::nothing;
  if (lstat(path.c_str(), &status) != 0) return errno == ENOENT ? std::error_code() : last_error();
  if (S_ISDIR(status.st_mode)) found = in_the_way::folder;
  if (S_ISREG(status.st_mode) && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    found = in_the_way::read_only;
  return {};
}

std::error_code create_own(const fs::path& path, file& created) {
  if (std::error_code error = adopt(
          open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600), created))
    return error;
  if (std::error_code error = hold(created.handle())) {
    // Just made, and empty: a removal that fails leaves an empty file that no run takes for a
    // save or a backup, and that the sweep removes once nothing holds it.
    unlink(path.c_str());
    created = file();
    return error;
  }
  return {};
}

std::error_code copy_in_kernel(const file& from, const file& to, std::uint64_t& copied,
                               bool& done) {
  done = false;
#ifdef __linux__
  // Without a round trip through user memory; some file systems share the blocks. A first call
  // that copies nothing may be a file system that doesn't copy this way, or an empty file: the
  // plain copy tells which.
  for (bool first = true;; first = false) {
    ssize_t count = copy_file_range(from.handle(), nullptr, to.handle(), nullptr, 1 << 30, 0);
    if (count > 0) {
      copied += static_cast<std::uint64_t>(count);
      continue;
    }
    if (count == 0) {
      done = !first;
      return {};
    }
    if (errno == EINTR) continue;
    // CIFS answers ENOENT where the server can't copy on its side; coreutils' copy then makes the
    // plain copy. Only before the first byte: later it is the file's own error.
    if (errno == ENOENT && first) return {};
    // Refused by the system, a sandbox's filter or the file system, not by the disk.
    switch (errno) {
      case EPERM:
      case EACCES:
      case ETXTBSY:
      case EBADF:
      case EXDEV:
      case EINVAL:
      case ENOSYS:
      case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
      case ENOTSUP:
#endif
        return {};
    }
    return last_error();
  }
#else
  (void)from;
  (void)to;
  (void)copied;
  return {};
#endif
}

namespace {

// Whether `error`, from a change of owner or permissions, says that the file system can't hold
// them (FAT, some network shares), rather than that something failed.
bool cannot_hold_permissions(int error) {
  return error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

}  // namespace

std::error_code copy_attributes(const file& from, const file& to) {
  struct stat source, target;
  if (fstat(from.handle(), &source) != 0 || fstat(to.handle(), &target) != 0) return last_error();
  // Root working on a user's saves gives the backup to that user; anyone else keeps it, or gives
  // it the save's group where they are in it.
  if (source.st_uid != target.st_uid || source.st_gid != target.st_gid) {
    if (fchown(to.handle(), source.st_uid, source.st_gid) != 0) {
      if (!cannot_hold_permissions(errno)) return last_error();
      if (source.st_gid != target.st_gid &&
          fchown(to.handle(), static_cast<uid_t>(-1), source.st_gid) != 0 &&
          !cannot_hold_permissions(errno))
        return last_error();
    }
  }
  // After the owner, whose change clears the set-user-ID bits. Where the file system can't hold
  // them, the backup keeps the owner-only permissions it was created with.
  if (fchmod(to.handle(), source.st_mode & 07777) != 0 && !cannot_hold_permissions(errno))
    return last_error();
  return {};
}

std::error_code sync_file(const file& f) { return sync_descriptor(f.handle()); }

std::error_code replace_file(const file&, const fs::path& from, const fs::path& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

std::error_code sync_folder(const fs::path& dir) {
  file listing(open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing.is_open()) return last_error();
  std::error_code error = sync_descriptor(listing.handle());
  // EINVAL, ENOTSUP: this file system can't fsync a folder and keeps its names durable its own
  // way.
  if (error == std::errc::invalid_argument || error == std::errc::not_supported) return {};
  return error;
}

std::error_code sync_names(const fs::path& dir, const file&, const file&) {
  return sync_folder(dir);
}

std::error_code remove_own(file& f, const fs::path& path) {
  // Removed while still held, so that no other run takes the name for a leftover meanwhile.
  std::error_code error;
  if (unlink(path.c_str()) != 0) error = last_error();
  std::error_code closed = close_file(f);
  return error ? error : closed;
}

std::error_code remove_file(const fs::path& path) {
  if (unlink(path.c_str()) != 0) return last_error();
  return {};
}

std::error_code remove_leftover(const fs::path& path) {
  struct stat named, opened;
  if (lstat(path.c_str(), &named) != 0) return errno == ENOENT ? std::error_code() : last_error();
  if (!S_ISREG(named.st_mode)) return {};
  file leftover(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // EWOULDBLOCK: a lease on it, a live run's (this run's own, where the name is a link to its
  // save).
  if (!leftover.is_open())
    return errno == ENOENT || errno == ELOOP || errno == EWOULDBLOCK ? std::error_code()
                                                                     : last_error();
  // A run that holds the save holds its copies too; NFS can't lock a descriptor open for reading,
  // and the caller holds the save.
  std::error_code error = hold(leftover.handle());
  if (error == std::errc::device_or_resource_busy) return {};
  if (error && error != std::errc::bad_file_descriptor) return error;
  // Still the file that was looked at, now held: no live run has it.
  if (fstat(leftover.handle(), &opened) != 0) return last_error();
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) return {};
  return remove_own(leftover, path);
}

std::error_code lock_file(const file& f) {
  // Taken by every run, so that two runs over folders that overlap never handle one save at once;
  // other programs here take no locks that reads and writes must respect.
  return hold(f.handle());
}

namespace {

#ifdef __linux__
// Whether the open file `f` is on a file system that no other way writes than through this
// kernel, where a lease sees every writer: not overlayfs (its layers below), FUSE or a network
// file system (other machines).
bool is_local(const file& f) {
  struct statfs system;
  if (fstatfs(f.handle(), &system) != 0) return false;
  switch (static_cast<unsigned long>(system.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0xF2F52010:  // f2fs
    case 0x01021994:  // tmpfs
    case 0x2011BAB0:  // exfat
    case 0x4d44:      // vfat
    case 0x5346544e:  // ntfs
    case 0x7366746e:  // ntfs3
    case 0xCA451A4E:  // bcachefs
    case 0x2FC12FC1:  // zfs
      return true;
  }
  return false;
}

// The device number by which /proc/locks names the file system of `path`, whose status is
// `status`: its superblock's, as the mount's line of /proc/self/mountinfo gives it. stat gives a
// btrfs subvolume's files a number of the subvolume's own instead, which neither table shows.
// stat's number where the mount can't be told (statx without STATX_MNT_ID, before Linux 5.8).
dev_t lock_table_device(const char* path, const struct stat& status) {
  dev_t device = status.st_dev;
#ifdef STATX_MNT_ID
  struct statx information;
  if (syscall(SYS_statx, AT_FDCWD, path, 0, STATX_MNT_ID, &information) != 0 ||
      !(information.stx_mask & STATX_MNT_ID))
    return device;
  std::FILE* mounts = std::fopen("/proc/self/mountinfo", "re");
  if (!mounts) return device;
  // "36 35 0:45 /subvolume /mnt rw,relatime ...": the mount's ID, its parent's, the device.
  unsigned long long id = 0;
  unsigned major_number = 0, minor_number = 0;
  while (std::fscanf(mounts, "%llu %*u %u:%u%*[^\n]", &id, &major_number, &minor_number) == 3) {
    if (id != information.stx_mnt_id) continue;
    device = makedev(major_number, minor_number);
    break;
  }
  std::fclose(mounts);
#else
  (void)path;
#endif
  return device;
}

// What the system's table of locks (/proc/locks) shows on the file at `path`: a flock, a lease.
// Both where /proc/locks can't be read, since then nothing tells them apart. On btrfs the table's
// inode numbers are the subvolumes' own, so a file of another subvolume with the same number can be
// taken for this one.
void locks_on(const char* path, bool& flocked, bool& leased) {
  flocked = leased = true;
  struct stat status;
  if (stat(path, &status) != 0) return;
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (!locks) return;
  flocked = leased = false;
  dev_t device = lock_table_device(path, status);
  char line[256];
  while (std::fgets(line, sizeof line, locks)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has "->" after the number.
    char kind[16];
    unsigned major_number = 0, minor_number = 0;
    unsigned long long inode = 0;
    if (std::sscanf(line, "%*d: %15s %*s %*s %*d %x:%x:%llu", kind, &major_number, &minor_number,
                    &inode) != 4 ||
        major_number != major(device) || minor_number != minor(device) || inode != status.st_ino)
      continue;
    if (std::string_view(kind) == "FLOCK") flocked = true;
    if (std::string_view(kind) == "LEASE") leased = true;
  }
  std::fclose(locks);
}

// How long the system lets a lease's holder keep a program that opens the file waiting.
std::chrono::seconds lease_break_time() {
  long seconds = 45;
  if (std::FILE* setting = std::fopen("/proc/sys/fs/lease-break-time", "r")) {
    if (std::fscanf(setting, "%ld", &seconds) != 1) seconds = 45;
    std::fclose(setting);
  }
  return std::chrono::seconds(seconds);
}
#endif

}  // namespace

bool keep_others_out(const file& f) {
#ifdef __linux__
  // A program that opens the save breaks the lease, and the system tells the holder with SIGIO,
  // whose default ends the process: the lease is kept until the save is done, whatever is asked.
  static const bool ignored = signal(SIGIO, SIG_IGN) != SIG_ERR;
  (void)ignored;
  return fcntl(f.handle(), F_SETLEASE, F_WRLCK) == 0 && is_local(f);
#else
  (void)f;
  return false;
#endif
}

others_out still_keeps_others_out(const file& f, std::chrono::steady_clock::time_point since) {
#ifdef __linux__
  // F_GETLEASE failing counts as a broken lease: the save is then read back, or taken for
  // changed. A lease broken after it was taken can have let the other program in no sooner than
  // lease-break-time after it was taken.
  static const std::chrono::seconds wait = lease_break_time();
  return lease_says(fcntl(f.handle(), F_GETLEASE) == F_WRLCK,
                    std::chrono::steady_clock::now() - since, wait);
#else
  (void)f;
  (void)since;
  return others_out::maybe_in;
#endif
}

native_string process_id() { return std::to_string(getpid()); }

std::error_code open_save(const fs::path& path, file& opened) {
  // Without O_NONBLOCK, a pipe put in place of the save, or another's lease on it, would hold the
  // run; the lease makes the open fail with EWOULDBLOCK instead.
  std::error_code error = adopt(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC), opened);
#ifdef __linux__
  // A run of this program takes the save's flock before its lease and lets go of its lease before
  // its flock: a lease without a flock is another program's (Samba, nfsd). Neither: the holder let
  // go since, and the save is opened again, once. A status breaks no lease.
  for (int tries = 0; tries < 2 && error == std::errc::operation_would_block; ++tries) {
    bool flocked = true, leased = true;
    locks_on(path.c_str(), flocked, leased);
    if (flocked) break;
    if (leased) return std::make_error_code(std::errc::device_or_resource_busy);
    error = adopt(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC), opened);
  }
#endif
  return error;
}

std::error_code open_for_reading(const fs::path& path, file& opened) {
  return adopt(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC), opened);
}

std::error_code open_for_reading_through_links(const fs::path& path, file& opened) {
  return adopt(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), opened);
}

bool is_folder_trouble(std::error_code error) {
  if (error.category() != std::generic_category() && error.category() != std::system_category())
    return false;
  switch (error.value()) {
    case EACCES:
    case EPERM:
    case ENOENT:
    case ENOTDIR:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
    case ENODEV:
    case ENXIO:
    case ESTALE:
    case EHOSTDOWN:
      return true;
  }
  return false;
}

std::error_code drop_cached(const file& f) {
#ifdef __linux__
  // Only pages already written back are dropped: the caller flushed the file.
  if (int error = posix_fadvise(f.handle(), 0, 0, POSIX_FADV_DONTNEED))
    return {error, std::generic_category()};
#else
  (void)f;
#endif
  return {};
}

std::error_code rewind_file(const file& f) {
  if (lseek(f.handle(), 0, SEEK_SET) != 0) return last_error();
  return {};
}

std::error_code read_some(const file& input, char* buffer, std::size_t size, std::size_t& got) {
  for (;;) {
    ssize_t n = read(input.handle(), buffer, size);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return last_error();
  }
}

std::error_code truncate_file(const file& output) {
  int fd = output.handle();
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) return last_error();
  return {};
}

std::error_code write_all(const file& output, std::string_view data) {
  return write_fd(output.handle(), data);
}

std::error_code close_file(file& f) {
  int fd = f.release();
#ifdef __linux__
  // The close drops a save's flock before its lease: let go of the lease first, so that no run
  // ever sees this run's lease without its flock and takes it for another program's. A file with
  // no lease, or no regular file, refuses, which changes nothing.
  (void)fcntl(fd, F_SETLEASE, F_UNLCK);
#endif
  if (close(fd) != 0) return last_error();
  return {};
}

std::error_code as_errno(std::error_code error) {
  if (error.category() == std::system_category()) return {error.value(), std::generic_category()};
  return error;
}

native_string system_error_text(std::error_code error, std::string_view) { return error.message(); }

std::vector<std::string> player_languages() {
  return languages_of_environment(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                  std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

native_string native_text(std::string_view text) { return native_string(text); }

namespace {

void print_to(int fd, const native_string& line) {
  // A reader that went away (a pipe closed early) must not end the run: the write then fails
  // with EPIPE instead of killing the process.
  static const bool ignored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)ignored;
  // A line that can't be written is lost, as platform.h says: there is nowhere left to say so.
  (void)write_fd(fd, line + '\n');
}

}  // namespace

void print_line(const native_string& line) { print_to(STDERR_FILENO, line); }

void print_output_line(const native_string& line) { print_to(STDOUT_FILENO, line); }

bool a_person_reads_output() { return isatty(STDOUT_FILENO) == 1; }

std::vector<fs::path> roaming_saves_folders() { return {}; }

bool is_access_denied(std::error_code error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

bool is_read_only(const fs::path& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && status.st_uid == geteuid() &&
         (status.st_mode & S_IWUSR) == 0;
}

bool error_goes_with_output() {
  struct stat out, err;
  return isatty(STDOUT_FILENO) == 1 && isatty(STDERR_FILENO) == 1 &&
         fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
         out.st_rdev == err.st_rdev;
}

bool console_is_own() { return false; }

void wait_if_console_is_own(const native_string&) {}

std::vector<native_string> program_arguments(int argc, char** argv) {
  std::vector<native_string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

bool is_system_help_switch(const native_string&) { return false; }

std::error_code final_path_of(const fs::path& path, fs::path& target) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return last_error();
  target = resolved.get();
  return {};
}
