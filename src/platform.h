// The operating-system services the program needs. Each platform has its own implementation:
// platform-posix.cc (Linux, macOS) and platform-win32.cc (Windows). Calls that can fail return
// the system's error code, empty on success, unless they say otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Text in the platform's own path encoding: bytes on POSIX, UTF-16 on Windows.
using native_string = std::filesystem::path::string_type;

// An open file (a descriptor on POSIX, a HANDLE on Windows), closed when destroyed. A close error
// is lost there: call close_file to see it.
class file {
 public:
  file() = default;
  explicit file(std::intptr_t handle) : handle_(handle) {}
  file(file&& other) noexcept : handle_(other.release()) {}
  file& operator=(file&& other) noexcept;
  ~file();

  bool is_open() const { return handle_ != -1; }
  std::intptr_t handle() const { return handle_; }
  std::intptr_t release();

 private:
  std::intptr_t handle_ = -1;
};

// The folder where the game keeps the current user's saves, as the environment tells it. Throws
// std::runtime_error, saying which variables are missing, when it doesn't.
std::filesystem::path saves_directory();

// Every regular file in the tree below `dir` whose name `wanted` accepts, in pre-order walk order,
// each as `dir` followed by the relative folders and the name. A link to a file counts, under its
// own path; a link to a folder is not entered; an entry whose link target is absent is passed
// over. Throws filesystem_error "recursive_directory_iterator::recursive_directory_iterator"
// naming `dir` when it can't be listed, "directory_entry::status" naming an entry whose link
// target can't be reached for another reason, and "recursive_directory_iterator::operator++" when
// a folder below can't be listed.
std::vector<std::filesystem::path> list_regular_files(
    const std::filesystem::path& dir, const std::function<bool(const native_string& name)>& wanted);

// Copies the content and the permissions (attributes) of `from` onto `to`, replacing `to`.
std::error_code copy_file_replacing(const std::filesystem::path& from,
                                    const std::filesystem::path& to);

// Opens `path` for reading, binary, letting others read and write it meanwhile. Returns a closed
// file and sets `error` on failure.
file open_for_reading(const std::filesystem::path& path, std::error_code& error);

// Opens `path` for writing, binary, without emptying it; creates it when it doesn't exist. Returns
// a closed file and sets `error` on failure.
file open_for_writing(const std::filesystem::path& path, std::error_code& error);

// Reads `input` from its current position to its end into `content`, replacing what it held.
std::error_code read_all(const file& input, std::string& content);

// Makes the file at `path`, and its name, durable on stable storage.
std::error_code flush_to_disk(const std::filesystem::path& path);

// Empties `output` and moves its position to the start.
std::error_code truncate_file(const file& output);

// Writes all of `data` to `output`.
std::error_code write_all(const file& output, std::string_view data);

// Closes `f`, returning what the system said of it.
std::error_code close_file(file& f);

// The system's description of `error`, without a trailing period or line end.
native_string error_text(std::error_code error);

// `text`, UTF-8, in the native encoding.
native_string native_text(std::string_view text);

// Writes `line` and a line end to the standard error, readable in a console whatever its
// characters.
void print_line(const native_string& line);

// When the program was started in a console of its own (by double-click on Windows), waits for
// Enter so that what it printed can be read before the window closes. Returns at once otherwise.
void wait_if_console_is_own();
