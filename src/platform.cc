// The operating-system services that both platforms write alike, over their own calls.

#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform.h"

#include "translate.h"
#include "vocabulary.h"

file& file::operator=(file&& other) noexcept {
  if (this != &other) {
    // Lost, as the class says: call close_file to see it.
    if (is_open()) (void)close_file(*this);
    handle_ = other.release();
  }
  return *this;
}

file::~file() {
  // Lost, as the class says: call close_file to see it.
  if (is_open()) (void)close_file(*this);
}

file_t file::release() { return std::exchange(handle_, no_file); }

namespace {

// The open listings of a walk, one per level of depth, each with its folder's path.
struct walk_level {
  listing_ptr open;
  native_string path;
};

// Takes the entry `name` that the deepest listing of `open` just yielded: lists it in `files`
// where `wanted` takes it, enters it (a folder), or notes it in `folder_links`. On failure sets
// `failed_on` and `step`.
std::error_code take_entry(std::vector<walk_level>& open, const native_string& name,
                           const std::function<bool(const native_string&)>& wanted,
                           std::vector<std::filesystem::path>& files,
                           std::vector<std::filesystem::path>* folder_links,
                           native_string& failed_on, walk_step& step) {
  walk_level& current = open.back();
  native_string path = current.path + std::filesystem::path::preferred_separator + name;
  entry_kind kind = entry_kind::passed_over;
  std::error_code error = kind_of_entry(*current.open, current.path, name, kind);
  step = walk_step::entry_status;
  if (!error) switch (kind) {
      case entry_kind::regular_file:
        if (wanted(name)) files.emplace_back(std::move(path));
        break;
      case entry_kind::folder: {
        listing_ptr below;
        step = walk_step::advance;
        if ((error = open_listing(path, below))) break;
        open.push_back({std::move(below), std::move(path)});
        break;
      }
      case entry_kind::folder_link:
        if (folder_links) folder_links->emplace_back(std::move(path));
        break;
      case entry_kind::passed_over:
        break;
    }
  if (error) failed_on = std::move(path);
  return error;
}

}  // namespace

std::error_code list_regular_files(const std::filesystem::path& root,
                                   const std::function<bool(const native_string&)>& wanted,
                                   std::vector<std::filesystem::path>& files, walk_failure& where,
                                   std::vector<std::filesystem::path>* folder_links) {
  files.clear();
  if (folder_links) folder_links->clear();
  std::vector<walk_level> open;
  auto fail = [&](std::error_code error, walk_step step, native_string path) {
    where = {step, std::move(path)};
    files.clear();
    return error;
  };
  listing_ptr top;
  if (std::error_code error = open_listing(root.native(), top))
    return fail(error, walk_step::open_top, root.native());
  open.push_back({std::move(top), root.native()});
  while (!open.empty()) {
    native_string name, failed_on;
    walk_step step = walk_step::advance;
    if (std::error_code error = next_entry(*open.back().open, name))
      return fail(error, walk_step::advance, open.back().path);
    if (name.empty())
      open.pop_back();
    else if (std::error_code error =
                 take_entry(open, name, wanted, files, folder_links, failed_on, step))
      return fail(error, step, std::move(failed_on));
  }
  return {};
}

std::error_code make_piece_buffer(std::unique_ptr<char[]>& buffer) {
  buffer.reset(new (std::nothrow) char[piece_size]);
  if (!buffer) return std::make_error_code(std::errc::not_enough_memory);
  return {};
}

std::error_code copy_content(const file& from, const file& to, std::uint64_t& copied) {
  copied = 0;
  bool done = false;
  if (std::error_code error = copy_in_kernel(from, to, copied, done)) return error;
  if (done) return {};
  // The plain copy goes on from where the system's own copy stopped, or from the start.
  std::unique_ptr<char[]> buffer;
  if (std::error_code error = make_piece_buffer(buffer)) return error;
  for (;;) {
    std::size_t got = 0;
    if (std::error_code error = read_some(from, buffer.get(), piece_size, got)) return error;
    if (got == 0) return {};
    if (std::error_code error = write_all(to, {buffer.get(), got})) return error;
    copied += got;
  }
}

std::error_code read_all(const file& input, std::string& content) {
  file_status status;
  if (std::error_code error = status_of(input, status)) return error;
  try {
    // One byte more than the size, to see the end without a second pass when it hasn't changed.
    std::size_t size = static_cast<std::size_t>(status.size) + 1;
    // A block too small is given back before one of exactly that size is made: grown in place,
    // it would be copied and get twice its size, two blocks alive meanwhile.
    if (size > content.capacity()) {
      std::string().swap(content);
      content.reserve(size);
    }
    content.resize(size);
    std::size_t filled = 0;
    for (;;) {
      if (filled == content.size()) content.resize(content.size() * 2);
      std::size_t got = 0;
      if (std::error_code error =
              read_some(input, content.data() + filled, content.size() - filled, got))
        return error;
      if (got == 0) break;
      filled += got;
    }
    content.resize(filled);
  } catch (const std::bad_alloc&) {
    return std::make_error_code(std::errc::not_enough_memory);
  } catch (const std::length_error&) {
    return std::make_error_code(std::errc::not_enough_memory);
  }
  return {};
}

namespace {

// The system errors that the program can meet, in its own words (the C library's English, which
// the Linux C library of the downloads doesn't translate), so that they are translated.
struct errno_words {
  std::errc code;
  std::string_view text;
};
constexpr errno_words errno_texts[] = {
    {std::errc::operation_not_permitted, N_("Operation not permitted")},
    {std::errc::no_such_file_or_directory, N_("No such file or directory")},
    {std::errc::interrupted, N_("Interrupted system call")},
    {std::errc::io_error, N_("Input/output error")},
    {std::errc::no_such_device_or_address, N_("No such device or address")},
    {std::errc::bad_file_descriptor, N_("Bad file descriptor")},
    {std::errc::resource_unavailable_try_again, N_("Resource temporarily unavailable")},
    {std::errc::not_enough_memory, N_("Cannot allocate memory")},
    {std::errc::permission_denied, N_("Permission denied")},
    {std::errc::device_or_resource_busy, N_("Device or resource busy")},
    {std::errc::file_exists, N_("File exists")},
    {std::errc::cross_device_link, N_("Invalid cross-device link")},
    {std::errc::no_such_device, N_("No such device")},
    {std::errc::not_a_directory, N_("Not a directory")},
    {std::errc::is_a_directory, N_("Is a directory")},
    {std::errc::invalid_argument, N_("Invalid argument")},
    {std::errc::too_many_files_open_in_system, N_("Too many open files in system")},
    {std::errc::too_many_files_open, N_("Too many open files")},
    {std::errc::text_file_busy, N_("Text file busy")},
    {std::errc::file_too_large, N_("File too large")},
    {std::errc::no_space_on_device, N_("No space left on device")},
    {std::errc::invalid_seek, N_("Illegal seek")},
    {std::errc::read_only_file_system, N_("Read-only file system")},
    {std::errc::too_many_links, N_("Too many links")},
    {std::errc::filename_too_long, N_("File name too long")},
    {std::errc::no_lock_available, N_("No locks available")},
    {std::errc::function_not_supported, N_("Function not implemented")},
    {std::errc::directory_not_empty, N_("Directory not empty")},
    {std::errc::too_many_symbolic_link_levels, N_("Too many levels of symbolic links")},
    {std::errc::value_too_large, N_("Value too large for defined data type")},
    {std::errc::not_supported, N_("Operation not supported")},
    {std::errc::timed_out, N_("Connection timed out")},
    {std::errc::not_connected, N_("Transport endpoint is not connected")},
};

}  // namespace

native_string error_text(std::error_code error) {
  if (error.category() == make_error_code(run_error{}).category()) {
    auto reason = static_cast<std::size_t>(error.value());
    if (reason < 1 || reason > std::size(run_error_texts)) return native_text(error.message());
    const reason_text& text = run_error_texts[reason - 1];
    native_string line = native_text(translated(text.what));
    if (!text.meaning.empty())
      line += native_text(translated(clause_joint)) + native_text(translated(text.meaning));
    return line;
  }
  // Errors of errno's kind: the C library's on Linux and macOS (whose system errors come here as
  // such, from system_error_text), and the few that the program makes itself on Windows.
  if (error.category() == std::generic_category())
    for (const errno_words& words : errno_texts)
      if (error.value() == static_cast<int>(words.code)) return native_text(translated(words.text));
  return system_error_text(error);
}
