// Preloaded into strip-user-ids by the fault-injection tests: makes one system call fail at one
// step of handling a save, as chosen by STRIP_USER_IDS_FAULT, the first time that step comes. Each
// file the program opens is told apart by its name and how it is opened.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

enum role : char {
  none,
  save_source,
  save_output,
  backup_output,
  backup_input,
  backup_sync,
  folder
};

constexpr int max_fd = 4096;
role roles[max_fd];
int backup_opens_for_reading = 0;  // since the save's backup was last created
bool fired = false;
int output_writes = 0;

const char* fault() {
  static const char* chosen = std::getenv("STRIP_USER_IDS_FAULT");
  return chosen ? chosen : "";
}

// Whether the fault is `step` and has not fired yet; marks it fired.
bool fire(const char* step) {
  if (fired || std::strcmp(fault(), step) != 0) return false;
  fired = true;
  return true;
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

role role_of(const char* path, int flags) {
  if (flags & O_DIRECTORY) return folder;
  std::size_t length = std::strlen(path);
  bool backup = length > 4 && std::strcmp(path + length - 4, ".bak") == 0;
  bool writing = (flags & O_ACCMODE) != O_RDONLY;
  if (backup && writing) {
    backup_opens_for_reading = 0;
    return backup_output;
  }
  if (backup) return ++backup_opens_for_reading == 1 ? backup_input : backup_sync;
  return writing ? save_output : save_source;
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
  if (r == backup_input && fire("open_backup")) return failing(EACCES);
  if (r == save_output && fire("open_save")) return failing(EACCES);
  int fd = open_file(path, flags, mode);
  if (fd >= 0) role_for(fd) = r;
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
  if (role_for(out) == backup_output && fire("copy")) return failing(ENOSPC);
  static auto copy =
      real<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned)>("copy_file_range");
  return copy(in, in_offset, out, out_offset, length, flags);
}

ssize_t read(int fd, void* buffer, size_t count) {
  if (role_for(fd) == backup_input && fire("read_backup")) return failing(EIO);
  static auto read_file = real<ssize_t (*)(int, void*, size_t)>("read");
  return read_file(fd, buffer, count);
}

ssize_t write(int fd, const void* data, size_t count) {
  static auto write_file = real<ssize_t (*)(int, const void*, size_t)>("write");
  if (role_for(fd) == backup_output && fire("copy")) return failing(ENOSPC);
  // The last piece of the tests' saves: what is still buffered when the content ends.
  constexpr std::string_view end = "</SaveGame>";
  if (role_for(fd) == save_output && count >= end.size() &&
      std::string_view(static_cast<const char*>(data) + count - end.size(), end.size()) == end &&
      fire("write_final"))
    return failing(EIO);
  if (role_for(fd) == save_output && std::strcmp(fault(), "write_middle") == 0 && !fired) {
    // The first write goes half through, the next one fails: the save is left cut short.
    if (output_writes++ == 0) return write_file(fd, data, count > 1 ? count / 2 : count);
    fired = true;
    return failing(ENOSPC);
  }
  return write_file(fd, data, count);
}

int fsync(int fd) {
  if (role_for(fd) == backup_sync && fire("flush")) return failing(EIO);
  if (role_for(fd) == folder && fire("flush_folder")) return failing(EIO);
  static auto sync = real<int (*)(int)>("fsync");
  return sync(fd);
}

int ftruncate(int fd, off_t length) {
  if (role_for(fd) == save_output && fire("truncate")) return failing(EIO);
  static auto truncate_file = real<int (*)(int, off_t)>("ftruncate");
  return truncate_file(fd, length);
}

int ftruncate64(int fd, off64_t length) { return ftruncate(fd, length); }

int close(int fd) {
  role was = role_for(fd);
  role_for(fd) = none;
  static auto close_file = real<int (*)(int)>("close");
  int result = close_file(fd);
  if (was == save_output && fire("close_save")) return failing(EIO);
  return result;
}
}
