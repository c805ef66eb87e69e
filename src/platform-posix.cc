// The operating-system services on Linux and macOS.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>

#include "platform.h"

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

struct directory_closer {
  void operator()(DIR* dir) const { closedir(dir); }
};
using directory = std::unique_ptr<DIR, directory_closer>;

// Whether an error from following a link means that its target is not there.
bool is_absent(int error) { return error == ENOENT || error == ENOTDIR; }

// What the walk does with an entry: lists it, enters it, or passes it over (a link to a folder, a
// link whose target is absent, anything that is neither a file nor a folder).
enum class entry_kind { regular_file, folder, passed_over };

entry_kind kind_of(mode_t mode, bool through_link) {
  if (S_ISREG(mode)) return entry_kind::regular_file;
  if (S_ISDIR(mode) && !through_link) return entry_kind::folder;
  return entry_kind::passed_over;
}

// What the entry at `path` is, its links followed; the listing's type is used where it tells.
entry_kind kind_of_entry(unsigned char listed_type, const std::string& path) {
  struct stat status;
  if (listed_type == DT_REG) return entry_kind::regular_file;
  if (listed_type == DT_DIR) return entry_kind::folder;
  bool is_link = listed_type == DT_LNK;
  if (listed_type == DT_UNKNOWN) {
    if (lstat(path.c_str(), &status) != 0) {
      if (errno == ENOENT) return entry_kind::passed_over;
      throw fs::filesystem_error("directory_entry::status", path, last_error());
    }
    if (!S_ISLNK(status.st_mode)) return kind_of(status.st_mode, false);
    is_link = true;
  }
  if (!is_link) return entry_kind::passed_over;
  if (stat(path.c_str(), &status) != 0) {
    if (is_absent(errno)) return entry_kind::passed_over;
    throw fs::filesystem_error("directory_entry::status", path, last_error());
  }
  return kind_of(status.st_mode, true);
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

std::error_code copy_content(int from, int to) {
#ifdef __linux__
  // In the kernel, without a round trip through user memory; some file systems share the blocks.
  for (;;) {
    ssize_t copied = copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (copied == 0) return {};
    if (copied > 0) continue;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
    return last_error();
  }
#endif
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[1 << 20]);
  if (!buffer) return std::make_error_code(std::errc::not_enough_memory);
  for (;;) {
    ssize_t got = read(from, buffer.get(), 1 << 20);
    if (got == 0) return {};
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (std::error_code error = write_fd(to, {buffer.get(), static_cast<std::size_t>(got)}))
      return error;
  }
}

std::error_code sync_descriptor(int fd) {
#ifdef __APPLE__
  // fsync leaves the data in the drive's own cache on macOS.
  if (fcntl(fd, F_FULLFSYNC) == 0) return {};
#endif
  if (fsync(fd) != 0) return last_error();
  return {};
}

}  // namespace

file& file::operator=(file&& other) noexcept {
  if (this != &other) {
    if (is_open()) close(static_cast<int>(handle_));
    handle_ = other.release();
  }
  return *this;
}

file::~file() {
  if (is_open()) close(static_cast<int>(handle_));
}

std::intptr_t file::release() {
  std::intptr_t handle = handle_;
  handle_ = -1;
  return handle;
}

fs::path saves_directory() {
  // A Windows profile folder, from Linux (WSL) for instance.
  if (const char* profile = std::getenv("USERPROFILE"))
    return std::string(profile) + "/AppData/Roaming/StardewValley/Saves";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return fs::path(config) / "StardewValley" / "Saves";
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return fs::path(home) / ".config" / "StardewValley" / "Saves";
  throw std::runtime_error(
      "can't tell where the saves are: none of USERPROFILE, XDG_CONFIG_HOME and HOME is set");
}

std::vector<fs::path> list_regular_files(const fs::path& root,
                                         const std::function<bool(const native_string&)>& wanted) {
  std::vector<fs::path> files;
  // The open listings, one per level of depth, each with its folder's path.
  std::vector<std::pair<directory, std::string>> open;
  directory top(opendir(root.c_str()));
  if (!top)
    throw fs::filesystem_error("recursive_directory_iterator::recursive_directory_iterator", root,
                               last_error());
  open.emplace_back(std::move(top), root.native());
  while (!open.empty()) {
    errno = 0;
    const dirent* entry = readdir(open.back().first.get());
    if (!entry) {
      if (errno != 0)
        throw fs::filesystem_error("recursive_directory_iterator::operator++", last_error());
      open.pop_back();
      continue;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = open.back().second + '/' + name;
    switch (kind_of_entry(entry->d_type, path)) {
      case entry_kind::regular_file:
        if (wanted(name)) files.emplace_back(std::move(path));
        break;
      case entry_kind::folder: {
        directory sub(opendir(path.c_str()));
        if (!sub)
          throw fs::filesystem_error("recursive_directory_iterator::operator++", last_error());
        open.emplace_back(std::move(sub), std::move(path));
        break;
      }
      case entry_kind::passed_over:
        break;
    }
  }
  return files;
}

std::error_code copy_file_replacing(const fs::path& from, const fs::path& to) {
  file input(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!input.is_open()) return last_error();
  struct stat from_status;
  if (fstat(static_cast<int>(input.handle()), &from_status) != 0) return last_error();
  mode_t mode = from_status.st_mode & 07777;
  file output(open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode));
  if (!output.is_open()) return last_error();
  int out = static_cast<int>(output.handle());
  // Emptying a backup that is the save itself, through a link, would lose the save.
  struct stat to_status;
  if (fstat(out, &to_status) != 0) return last_error();
  if (to_status.st_dev == from_status.st_dev && to_status.st_ino == from_status.st_ino)
    return std::make_error_code(std::errc::file_exists);
  if (ftruncate(out, 0) != 0) return last_error();
  if (std::error_code error = copy_content(static_cast<int>(input.handle()), out)) return error;
  if (fchmod(out, mode) != 0) return last_error();
  return close_file(output);
}

file open_for_reading(const fs::path& path, std::error_code& error) {
  file opened(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  error = opened.is_open() ? std::error_code() : last_error();
  return opened;
}

file open_for_writing(const fs::path& path, std::error_code& error) {
  file opened(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  error = opened.is_open() ? std::error_code() : last_error();
  return opened;
}

std::error_code read_all(const file& input, std::string& content) {
  int fd = static_cast<int>(input.handle());
  struct stat status;
  if (fstat(fd, &status) != 0) return last_error();
  try {
    // One byte more than the size, to see the end without a second pass when it hasn't changed.
    content.resize(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
      if (filled == content.size()) content.resize(content.size() * 2);
      ssize_t got = read(fd, content.data() + filled, content.size() - filled);
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      filled += static_cast<std::size_t>(got);
    }
    content.resize(filled);
  } catch (const std::bad_alloc&) {
    return std::make_error_code(std::errc::not_enough_memory);
  } catch (const std::length_error&) {
    return std::make_error_code(std::errc::not_enough_memory);
  }
  return {};
}

std::error_code flush_to_disk(const fs::path& path) {
  file opened(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!opened.is_open()) return last_error();
  if (std::error_code error = sync_descriptor(static_cast<int>(opened.handle()))) return error;
  if (std::error_code error = close_file(opened)) return error;
  // The file's name lives in its folder, which has to reach the disk as well.
  fs::path folder = path.parent_path();
  file listing(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing.is_open()) return last_error();
  std::error_code error = sync_descriptor(static_cast<int>(listing.handle()));
  // Some file systems can't sync a folder; their names are kept by other means.
  if (error == std::errc::invalid_argument || error == std::errc::not_supported) return {};
  return error;
}

std::error_code truncate_file(const file& output) {
  int fd = static_cast<int>(output.handle());
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) return last_error();
  return {};
}

std::error_code write_all(const file& output, std::string_view data) {
  return write_fd(static_cast<int>(output.handle()), data);
}

std::error_code close_file(file& f) {
  if (close(static_cast<int>(f.release())) != 0) return last_error();
  return {};
}

native_string error_text(std::error_code error) { return error.message(); }

native_string native_text(std::string_view text) { return native_string(text); }

void print_line(const native_string& line) { write_fd(STDERR_FILENO, line + '\n'); }

void wait_if_console_is_own() {}
