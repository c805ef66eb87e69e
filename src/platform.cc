// The operating-system services that both platforms write alike, over their own calls.

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform.h"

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
                           std::vector<unlisted_folder>* unlisted, native_string& failed_on,
                           walk_step& step) {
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
        if ((error = open_listing(path, below))) {
          // That folder's trouble: its saves are said left, and the walk goes on.
          if (unlisted && is_folder_trouble(error)) {
            unlisted->push_back({std::move(path), error});
            error = {};
          }
          break;
        }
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
                                   std::vector<std::filesystem::path>* folder_links,
                                   std::vector<unlisted_folder>* unlisted) {
  files.clear();
  if (folder_links) folder_links->clear();
  if (unlisted) unlisted->clear();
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
                 take_entry(open, name, wanted, files, folder_links, unlisted, failed_on, step))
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

std::vector<std::string> languages_of_environment(const char* language, const char* lc_all,
                                                  const char* lc_messages, const char* lang) {
  const char* locale = nullptr;
  for (const char* value : {lc_all, lc_messages, lang})
    if (value && *value) {
      locale = value;
      break;
    }
  std::string_view name = locale ? locale : "C";
  if (name == "C" || name == "POSIX") return {};
  std::vector<std::string> languages;
  if (language && *language) {
    std::string_view list = language;
    for (std::size_t start = 0; start <= list.size();) {
      std::size_t end = std::min(list.find(':', start), list.size());
      if (end > start) languages.emplace_back(list.substr(start, end - start));
      start = end + 1;
    }
    if (!languages.empty()) return languages;
  }
  return {std::string(name)};
}
