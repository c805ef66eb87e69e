// The operating-system services that both platforms write alike, over their own calls.

#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform.h"

file& file::operator=(file&& other) noexcept {
  if (this != &other) {
    if (is_open()) close_file(*this);
    handle_ = other.release();
  }
  return *this;
}

file::~file() {
  if (is_open()) close_file(*this);
}

file_t file::release() { return std::exchange(handle_, no_file); }

std::error_code list_regular_files(const std::filesystem::path& root,
                                   const std::function<bool(const native_string&)>& wanted,
                                   std::vector<std::filesystem::path>& files, walk_failure& where,
                                   std::vector<std::filesystem::path>* folder_links) {
  files.clear();
  if (folder_links) folder_links->clear();
  // The open listings, one per level of depth, each with its folder's path.
  struct level {
    listing_ptr open;
    native_string path;
  };
  std::vector<level> open;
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
    level& current = open.back();
    native_string name;
    if (std::error_code error = next_entry(*current.open, name))
      return fail(error, walk_step::advance, current.path);
    if (name.empty()) {
      open.pop_back();
      continue;
    }
    native_string path = current.path + std::filesystem::path::preferred_separator + name;
    entry_kind kind = entry_kind::passed_over;
    if (std::error_code error = kind_of_entry(*current.open, current.path, name, kind))
      return fail(error, walk_step::entry_status, path);
    switch (kind) {
      case entry_kind::regular_file:
        if (wanted(name)) files.emplace_back(std::move(path));
        break;
      case entry_kind::folder: {
        listing_ptr below;
        if (std::error_code error = open_listing(path, below))
          return fail(error, walk_step::advance, path);
        open.push_back({std::move(below), std::move(path)});
        break;
      }
      case entry_kind::folder_link:
        if (folder_links) folder_links->emplace_back(std::move(path));
        break;
      case entry_kind::passed_over:
        break;
    }
  }
  return {};
}

std::error_code copy_content(const file& from, const file& to, std::uint64_t& copied) {
  copied = 0;
  bool done = false;
  if (std::error_code error = copy_in_kernel(from, to, copied, done)) return error;
  if (done) return {};
  // The plain copy goes on from where the system's own copy stopped, or from the start.
  constexpr std::size_t chunk = 1 << 20;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[chunk]);
  if (!buffer) return std::make_error_code(std::errc::not_enough_memory);
  for (;;) {
    std::size_t got = 0;
    if (std::error_code error = read_some(from, buffer.get(), chunk, got)) return error;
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
    content.resize(static_cast<std::size_t>(status.size) + 1);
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
