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

namespace {

// The new backup of `save`, beside it until it replaces the backup: it ends in ".bak", so that no
// run selects it, and names the run that made it.
constexpr std::string_view unfinished_mark = ".strip-user-ids-";

fs::path unfinished_backup_of(const fs::path& save) {
  fs::path fresh = save;
  fresh += native_text(unfinished_mark);
  fresh += process_id();
  fresh += native_text(".bak");
  return fresh;
}

// Whether `name` is that of a new backup that a run left unfinished: the mark, digits, ".bak".
bool is_unfinished_backup(const native_string& name) {
  native_string mark = native_text(unfinished_mark), end = native_text(".bak");
  std::size_t at = name.rfind(mark);
  if (at == native_string::npos || at == 0 || !name.ends_with(end)) return false;
  std::size_t digits = at + mark.size();
  if (digits + end.size() >= name.size()) return false;
  for (std::size_t i = digits; i < name.size() - end.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

// Step 1: copies the open `source`, the save, to the new file `fresh` beside it, with its
// permissions, and flushes it. Throws "copy_file", or "flush" for the flush, having removed
// `fresh`; the save and its backup are as they were.
void copy_to_new_file(const file& source, const fs::path& fresh, const fs::path& save,
                      const fs::path& backup) {
  std::error_code error;
  file output = create_new(fresh, error);
  if (error) throw run_failure("copy_file", error, save, backup, original_in::save_copy);
  auto fail = [&](bool flushing) {
    output = file();
    remove_file(fresh);
    if (flushing) throw run_failure("flush", error, backup, save, original_in::save);
    throw run_failure("copy_file", error, save, backup, original_in::save_copy);
  };
  if ((error = copy_content(source, output)) || (error = copy_attributes(source, output)))
    fail(false);
  if ((error = sync_file(output))) fail(true);
  if ((error = close_file(output))) fail(false);
}

}  // namespace

void remove_unfinished_backups(const fs::path& saves) {
  for (const fs::path& leftover : list_regular_files(saves, is_unfinished_backup))
    if (std::error_code error = remove_file(leftover)) throw run_failure("remove", error, leftover);
}

left_as_it_was strip_user_id(fs::path save) {
  fs::path backup = save;
  backup += native_text(".bak");
  fs::path folder = save.parent_path();

  // 1. copy
  if (is_read_only(backup)) return {"replace backup", run_error::backup_read_only, backup};
  std::error_code error;
  file source = open_for_reading(save, error);
  if (error) throw run_failure("copy_file", error, save, backup, original_in::save_copy);
  file_status copied;
  if ((error = status_of(source, copied)))
    throw run_failure("copy_file", error, save, backup, original_in::save_copy);
  fs::path fresh = unfinished_backup_of(save);
  copy_to_new_file(source, fresh, save, backup);
  source = file();

  // 2. rename
  if ((error = replace_file(fresh, backup))) {
    remove_file(fresh);
    if (error == std::errc::device_or_resource_busy)
      return {"replace backup", run_error::backup_in_use, backup};
    throw run_failure("copy_file", error, save, backup, original_in::save_copy);
  }
  // The backup must be on the disk, under its name, before the save is emptied: otherwise a power
  // cut while the save is written could leave neither of them whole.
  if ((error = sync_folder(folder)))
    throw run_failure("flush", error, backup, save, original_in::save);

  // 3. read
  file input = open_for_reading(backup, error);
  if (error) throw run_failure("open", error, backup, save, original_in::save);
  std::string content;
  if ((error = read_all(input, content)))
    throw run_failure("read", error, backup, save, original_in::save);
  input = file();

  // 4. open: opening does not empty the save, so one that can't be written, or that another
  // program wrote to or replaced after the copy, is found out and left as it was.
  file output = open_for_writing(save, error);
  if (error) return {"open for writing", error, {}};
  if ((error = lock_file(output))) {
    if (error == std::errc::device_or_resource_busy) error = run_error::save_in_use;
    return {"lock", error, {}};
  }
  file_status now;
  if ((error = status_of(output, now))) return {"open for writing", error, {}};
  if (!same_file(now, copied) || now.size != copied.size || now.modified != copied.modified)
    return {"rewrite", run_error::save_changed, backup};

  // 5. write
  std::string pending;
  pending.reserve(write_buffer_size);
  auto fail_write = [&](std::error_code write_error) {
    throw run_failure("write", write_error, save, backup, original_in::backup);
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
  // Durable before the next save is touched: a second run after a power cut would otherwise back
  // up a damaged save over the good backup.
  if ((error = sync_file(output))) fail_write(error);
  if ((error = close_file(output))) fail_write(error);
  return {};
}
