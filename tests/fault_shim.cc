// Preloaded into strip-user-ids by the fault-injection tests. Each file the program opens is told
// apart by its name and how it is opened, and each point of handling a save (fault_shim.h, by the
// names of the steps of strip_user_id) can be acted on, the first time it comes:
// - STRIP_USER_IDS_FAULT=<point> makes the system call at that point fail as fault_shim.h says;
// - STRIP_USER_IDS_HOLD=<point> with STRIP_USER_IDS_HOLD_FILE=<path> holds the program there: the
//   shim creates <path>.waiting, then waits until <path> exists, while the test acts;
// - STRIP_USER_IDS_TRACE=<path> appends a line for each call on a file with a role, "call role".
// The roles: the save (opened for reading and writing), the new copy of it that becomes its
// backup, the mark of its rewrite, an existing backup read back, and the folder.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "fault_shim.h"

namespace {

enum role : char { none, save, backup_new, mark, backup_input, folder };

const char* const role_names[] = {"none", "save", "backup_new", "mark", "backup_input", "folder"};

constexpr int max_fd = 4096;
role roles[max_fd];
std::string folder_paths[max_fd];  // what each folder's descriptor names
bool fired = false, held = false;
int output_writes = 0;

const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Whether the fault is at `point` and has not fired yet; marks it fired.
bool fire(fault_point point) {
  static const char* chosen = setting("STRIP_USER_IDS_FAULT");
  if (fired || !names(chosen, point)) return false;
  fired = true;
  return true;
}

// Whether the run is to be held at `point`, and has not been yet.
bool holds_at(fault_point point) {
  static const char* chosen = setting("STRIP_USER_IDS_HOLD");
  return !held && names(chosen, point);
}

// At `point`, when it is the one to hold at: says so, and waits for the test to let go.
void hold(fault_point point) {
  if (!holds_at(point)) return;
  held = true;
  std::string release = setting("STRIP_USER_IDS_HOLD_FILE");
  static auto open_file = real<int (*)(const char*, int, ...)>("open");
  static auto close_file = real<int (*)(int)>("close");
  close_file(open_file((release + ".waiting").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  for (int waited = 0; access(release.c_str(), F_OK) != 0; ++waited) {
    if (waited > 60'000) _exit(97);  // a minute: the test has gone
    timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
}

void trace_line(const std::string& line) {
  static const char* path = setting("STRIP_USER_IDS_TRACE");
  if (!*path) return;
  static auto open_file = real<int (*)(const char*, int, ...)>("open");
  static auto write_file = real<ssize_t (*)(int, const void*, size_t)>("write");
  static int fd = open_file(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  write_file(fd, (line + "\n").data(), line.size() + 1);
}

void trace(const char* call, role r) {
  if (r != none) trace_line(std::string(call) + " " + role_names[r]);
}

// Whether `path` is the mark of a save's rewrite.
bool is_mark(std::string_view path) {
  return path.ends_with(own_end) && path.substr(0, path.size() - own_end.size()).ends_with(own_tag);
}

role role_of(const char* path, int flags) {
  if (flags & O_DIRECTORY) return folder;
  if (is_mark(path)) return mark;
  if (std::string_view(path).ends_with(backup_suffix))
    return (flags & O_CREAT) ? backup_new : backup_input;
  return (flags & O_ACCMODE) == O_RDWR ? save : none;
}

role& role_for(int fd) {
  static role outside;
  if (fd >= 0 && fd < max_fd) return roles[fd];
  outside = none;
  return outside;
}

int failing(int error) {
  errno = error;
  return -1;
}

int opened(const char* path, int flags, mode_t mode, int (*open_file)(const char*, int, ...)) {
  role r = role_of(path, flags);
  if (r == save) hold(fault_point::open_for_writing);
  if (r == save && fire(fault_point::open_for_writing)) return failing(EACCES);
  if (r == mark && (flags & O_CREAT) && fire(fault_point::replace_backup_mark))
    return failing(ENOSPC);
  int fd = open_file(path, flags, mode);
  if (fd >= 0) role_for(fd) = r;
  if (fd >= 0 && fd < max_fd && r == folder) folder_paths[fd] = path;
  trace("open", r);
  return fd;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = (flags & O_CREAT) ? va_arg(args, mode_t) : 0;
  va_end(args);
  static auto open_file = real<int (*)(const char*, int, ...)>("open");
  return opened(path, flags, mode, open_file);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = (flags & O_CREAT) ? va_arg(args, mode_t) : 0;
  va_end(args);
  static auto open_file = real<int (*)(const char*, int, ...)>("open64");
  return opened(path, flags, mode, open_file);
}

ssize_t copy_file_range(int in, off64_t* in_offset, int out, off64_t* out_offset, size_t length,
                        unsigned flags) {
  static auto copy =
      real<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned)>("copy_file_range");
  if (role_for(out) != backup_new) return copy(in, in_offset, out, out_offset, length, flags);
  trace("copy_file_range", backup_new);
  if (fire(fault_point::copy_file)) return failing(ENOSPC);
  if (fire(fault_point::copy_file_refused)) return failing(EPERM);
  if (fire(fault_point::copy_file_nothing)) return 0;
  if (fire(fault_point::copy_file_absent)) return failing(ENOENT);
  if (holds_at(fault_point::copy_file)) {
    // Held midway: the new backup holds part of the save.
    ssize_t copied = copy(in, in_offset, out, out_offset, length < 4096 ? length : 4096, flags);
    hold(fault_point::copy_file);
    return copied;
  }
  return copy(in, in_offset, out, out_offset, length, flags);
}

ssize_t read(int fd, void* buffer, size_t count) {
  if (role_for(fd) == save && fire(fault_point::read)) return failing(EIO);
  if (role_for(fd) == backup_input && fire(fault_point::read_backup)) return failing(EIO);
  static auto read_file = real<ssize_t (*)(int, void*, size_t)>("read");
  return read_file(fd, buffer, count);
}

ssize_t write(int fd, const void* data, size_t count) {
  static auto write_file = real<ssize_t (*)(int, const void*, size_t)>("write");
  role r = role_for(fd);
  trace("write", r);
  if (r == backup_new && fire(fault_point::copy_file)) return failing(ENOSPC);
  // The last piece of the tests' saves: what is still buffered when the content ends.
  constexpr std::string_view end = "</SaveGame>";
  if (r == save && count >= end.size() &&
      std::string_view(static_cast<const char*>(data) + count - end.size(), end.size()) == end &&
      fire(fault_point::write_final))
    return failing(EIO);
  if (r == save && names(setting("STRIP_USER_IDS_FAULT"), fault_point::write_middle) && !fired) {
    // The first write goes half through, the next one fails: the save is left cut short.
    if (output_writes++ == 0) return write_file(fd, data, count > 1 ? count / 2 : count);
    fired = true;
    return failing(ENOSPC);
  }
  if (r == save && holds_at(fault_point::write)) {
    // Held midway: the save holds the first part of its rewrite.
    ssize_t written = write_file(fd, data, count > 1 ? count / 2 : count);
    hold(fault_point::write);
    return written;
  }
  return write_file(fd, data, count);
}

int fsync(int fd) {
  role r = role_for(fd);
  trace("fsync", r);
  // Which folder: the one that names the save's backup and mark, not another.
  if (r == folder && fd < max_fd) trace_line("synced " + folder_paths[fd]);
  if (r == backup_new && fire(fault_point::copy_file_flush)) return failing(EIO);
  if (r == folder && fire(fault_point::replace_backup_flush_folder)) return failing(EIO);
  if (r == save) hold(fault_point::write_flush);
  if (r == save && fire(fault_point::write_flush)) return failing(EIO);
  static auto sync = real<int (*)(int)>("fsync");
  return sync(fd);
}

int rename(const char* from, const char* to) {
  hold(fault_point::replace_backup);
  if (fire(fault_point::replace_backup)) return failing(EIO);
  static auto rename_file = real<int (*)(const char*, const char*)>("rename");
  int result = rename_file(from, to);
  trace("rename", backup_new);
  return result;
}

int ftruncate(int fd, off_t length) {
  trace("truncate", role_for(fd));
  if (role_for(fd) == save && fire(fault_point::write_truncate)) return failing(EIO);
  static auto truncate_file = real<int (*)(int, off_t)>("ftruncate");
  return truncate_file(fd, length);
}

int ftruncate64(int fd, off64_t length) { return ftruncate(fd, length); }

int close(int fd) {
  role was = role_for(fd);
  role_for(fd) = none;
  trace("close", was);
  static auto close_file = real<int (*)(int)>("close");
  int result = close_file(fd);
  if (was == save && fire(fault_point::write_close)) return failing(EIO);
  if (was == save) hold(fault_point::write_closed);
  return result;
}

int flock(int fd, int operation) {
  // The first lock on a folder is the run's own on its saves folder.
  if (role_for(fd) == folder && fire(fault_point::lock)) return failing(ENOLCK);
  static auto control = real<int (*)(int, int, ...)>("fcntl");
  if (names(setting("STRIP_USER_IDS_FAULT"), fault_point::lock_nfs) &&
      (control(fd, F_GETFL) & O_ACCMODE) == O_RDONLY)
    return failing(EBADF);
  static auto lock = real<int (*)(int, int)>("flock");
  return lock(fd, operation);
}

int fchmod(int fd, mode_t mode) {
  if (role_for(fd) == backup_new && fire(fault_point::copy_file_permissions))
    return failing(ENOSYS);
  if (role_for(fd) == backup_new && fire(fault_point::copy_file_attributes)) return failing(EIO);
  static auto change = real<int (*)(int, mode_t)>("fchmod");
  return change(fd, mode);
}

FILE* fopen(const char* path, const char* mode) {
  // What /proc/sys/fs/lease-break-time would say where it was set to 1 s.
  if (std::string_view(path) == "/proc/sys/fs/lease-break-time" &&
      fire(fault_point::write_lease_wait)) {
    static char one_second[] = "1\n";
    return fmemopen(one_second, sizeof one_second - 1, "r");
  }
  static auto open_stream = real<FILE* (*)(const char*, const char*)>("fopen");
  return open_stream(path, mode);
}

FILE* fopen64(const char* path, const char* mode) { return fopen(path, mode); }

int unlink(const char* path) {
  trace("unlink", is_mark(path) ? mark : none);
  static auto remove = real<int (*)(const char*)>("unlink");
  return remove(path);
}
}
