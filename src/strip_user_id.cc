// Backing up one save and writing it anew with its user IDs emptied.

#include <string>

#include "platform.h"
#include "strip_user_ids.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view open_tag = "<userID>";
constexpr std::string_view close_tag = "</userID>";

// Small pieces (the replacements, short stretches between them) are gathered up to this size
// before they are written; longer stretches go straight from the content to the file.
constexpr std::size_t write_buffer_size = 64 * 1024;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view find_user_id(std::string_view text, std::size_t from) {
  // Candidates are found by the 'D' of "<userID>", far rarer in a save than its '<', so that the
  // byte search makes long strides. They come in order, each start after the last, so the first
  // whole element found is the leftmost; a digit run holds no 'D', so none is scanned twice.
  constexpr std::size_t anchor = open_tag.find('D');
  for (std::size_t d = text.find('D', from + anchor); d != std::string_view::npos;
       d = text.find('D', d + 1)) {
    std::size_t start = d - anchor;
    if (text.substr(start, open_tag.size()) != open_tag) continue;
    std::size_t end = start + open_tag.size();
    while (end < text.size() && is_digit(text[end])) ++end;
    if (text.substr(end, close_tag.size()) == close_tag)
      return text.substr(start, end + close_tag.size() - start);
  }
  return text.substr(text.size());
}

void replace_user_ids(std::string_view content,
                      const std::function<void(std::string_view)>& write) {
  std::size_t done = 0;
  for (std::string_view match = find_user_id(content, 0); !match.empty();
       match = find_user_id(content, done)) {
    std::size_t start = static_cast<std::size_t>(match.data() - content.data());
    if (start > done) write(content.substr(done, start - done));
    write(user_id_replacement);
    done = start + match.size();
  }
  if (done < content.size()) write(content.substr(done));
}

std::error_code strip_user_id(fs::path save) {
  fs::path backup = save;
  backup += native_text(".bak");

  if (std::error_code error = copy_file_replacing(save, backup))
    throw fs::filesystem_error("copy_file", save, backup, error);

  std::error_code error;
  file input = open_for_reading(backup, error);
  if (error) throw fs::filesystem_error("open", backup, save, error);
  std::string content;
  if ((error = read_all(input, content))) throw fs::filesystem_error("read", backup, save, error);

  // Opening does not empty the save, so one that can't be written is found out, and left as it
  // was, before anything is changed.
  file output = open_for_writing(save, error);
  if (error) return error;

  // The backup must be on the disk before the save is emptied: otherwise a power cut while the
  // save is written could leave neither of them whole.
  if ((error = flush_to_disk(backup))) throw fs::filesystem_error("flush", backup, save, error);

  std::string pending;
  pending.reserve(write_buffer_size);
  auto fail_write = [&](std::error_code write_error) {
    throw fs::filesystem_error("write", save, backup, write_error);
  };
  auto flush_pending = [&] {
    if (std::error_code write_error = write_all(output, pending)) fail_write(write_error);
    pending.clear();
  };

  if ((error = truncate_file(output))) fail_write(error);
  replace_user_ids(content, [&](std::string_view piece) {
    if (pending.size() + piece.size() > write_buffer_size) flush_pending();
    if (piece.size() >= write_buffer_size) {
      if (std::error_code write_error = write_all(output, piece)) fail_write(write_error);
    } else {
      pending += piece;
    }
  });
  flush_pending();
  if ((error = close_file(output))) fail_write(error);
  return {};
}
