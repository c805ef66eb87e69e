// Backing up one save and writing it anew with its user IDs emptied.

#include <cstdio>
#include <optional>
#include <string>
#include <type_traits>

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

// The longest file name that the systems' folders take, in bytes (POSIX) or UTF-16 units.
constexpr std::size_t longest_name = 255;

// What a step of the rewrite returns: nothing when the rewrite goes on, or why the save is left
// as it was.
using stop = std::optional<left_as_it_was>;

// The outcome of a rewrite that ran to its end, or that `left` stopped.
save_outcome outcome_of(const stop& left) {
  if (left) return *left;
  return rewritten{};
}

// Whether the code unit `c` continues a character begun before it.
bool continues_character(native_string::value_type c) {
  auto unit =
      static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<native_string::value_type>>(c));
  return sizeof c == 1 ? (unit & 0xc0) == 0x80 : unit >= 0xdc00 && unit < 0xe000;
}

// The path beside `save` named after it with `suffix`. A name that would be too long keeps the
// start of the save's name, whole characters only, and a hash of all of it: it then fits wherever
// the save's backup fits, and still differs from that of any other save in the folder.
fs::path own_file_of(const fs::path& save, std::string_view suffix) {
  const native_string& text = save.native();
  native_string name = save.filename().native();
  native_string folder = text.substr(0, text.size() - name.size());
  if (name.size() + suffix.size() > longest_name) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (native_string::value_type c : name) {
      hash ^= static_cast<std::uint32_t>(c) & 0xffffu;
      hash *= 16777619u;
    }
    char digits[10];
    std::snprintf(digits, sizeof digits, "~%08x", static_cast<unsigned>(hash));
    std::size_t keep = longest_name - suffix.size() - 9;
    while (keep > 0 && continues_character(name[keep])) --keep;
    name = name.substr(0, keep) + native_text(digits);
  }
  return folder + name + native_text(suffix);
}

fs::path copy_path_of(const fs::path& save) {
  std::string suffix = std::string(own_tag) + "-";
  for (native_string::value_type c : process_id()) suffix += static_cast<char>(c);
  return own_file_of(save, suffix + std::string(own_end));
}

// The paths of a save's files: the save, its backup, the mark of its rewrite, and this run's new
// copy of it.
struct save_files {
  fs::path save, backup, mark, copy;
};

// Whether `save` is what an unfinished rewrite from `backup` leaves: the backup itself, when the
// save was not emptied yet, or a beginning of the rewritten backup, empty included.
bool is_unfinished_rewrite(std::string_view save, std::string_view backup) {
  if (save == backup) return true;
  std::size_t matched = 0;
  bool beginning = true;
  replace_user_ids(backup, [&](std::string_view piece) {
    if (!beginning || matched == save.size()) return;
    std::string_view part = save.substr(matched, piece.size());
    beginning = piece.substr(0, part.size()) == part;
    matched += part.size();
  });
  return beginning && matched == save.size();
}

// Whether the open save `target`, whose status was `before`, is still that file, at its path, and
// unchanged.
bool still_as_it_was(const file& target, const file_status& before, const fs::path& save) {
  file_status now, at_path;
  return !status_of(target, now) && !status_of(save, at_path) && unchanged(before, now) &&
         same_file(at_path, now);
}

// Copies the open save `source`, from its start, to the new file `files.copy` beside it, with its
// permissions, and flushes it; returns it, held, with `copied` bytes. Throws "copy_file", or
// "flush" for the flush, having removed the copy; the save and its backup are as they were.
file copy_to_new_file(const file& source, const save_files& files, std::uint64_t& copied) {
  std::error_code error;
  file output = create_own(files.copy, error);
  if (error)
    throw run_failure(operation::copy_file, error, files.save, files.save, files.copy,
                      original_in::save);
  auto fail = [&](bool flushing) {
    remove_own(output, files.copy);
    if (flushing)
      throw run_failure(operation::flush, error, files.backup, files.save, files.backup,
                        original_in::save);
    throw run_failure(operation::copy_file, error, files.save, files.save, files.backup,
                      original_in::save);
  };
  if ((error = copy_content(source, output, copied)) || (error = copy_attributes(source, output)))
    fail(false);
  if ((error = sync_file(output))) fail(true);
  return output;
}

// Step 5: empties the open save `target` and writes `content` into it with every user ID emptied,
// flushes it, checks that its path still leads to it and that it is as long as what was written,
// and closes it. Throws "write" (save, backup); returns "rewrite" when another program wrote to it
// or replaced it meanwhile.
stop write_stripped(file& target, std::string_view content, const save_files& files) {
  std::string pending;
  pending.reserve(write_buffer_size);
  std::uint64_t written = 0;
  auto fail_write = [&](std::error_code write_error) {
    throw run_failure(operation::write, write_error, files.save, files.save, files.backup,
                      original_in::backup);
  };
  auto write_piece = [&](std::string_view piece) {
    if (std::error_code write_error = write_all(target, piece)) fail_write(write_error);
    written += piece.size();
  };

  if (std::error_code error = truncate_file(target)) fail_write(error);
  replace_user_ids(content, [&](std::string_view piece) {
    if (pending.size() + piece.size() > write_buffer_size) {
      write_piece(pending);
      pending.clear();
    }
    if (piece.size() >= write_buffer_size)
      write_piece(piece);
    else
      pending += piece;
  });
  write_piece(pending);
  // Durable before the next save is touched: a second run after a power cut would otherwise back
  // up a damaged save over the good backup.
  if (std::error_code error = sync_file(target)) fail_write(error);
  file_status now, at_path;
  bool kept = !status_of(target, now) && now.size == written && !status_of(files.save, at_path) &&
              same_file(at_path, now);
  if (std::error_code error = close_file(target)) fail_write(error);
  if (!kept)
    return left_as_it_was{operation::rewrite, run_error::changed_while_written, files.backup};
  return std::nullopt;
}

// Finishes the rewrite of the open, locked save `target`, whose status was `before` and whose mark
// says that a run stopped while writing it, from its backup.
stop finish_rewrite(file& target, const file_status& before, const save_files& files) {
  const left_as_it_was changed_since = {operation::finish_rewrite, run_error::changed_since_stopped,
                                        files.mark, other_file::mark};
  std::error_code error;
  file input = open_own_for_reading(files.backup, error);
  file_status kept;
  if (error || status_of(input, kept) || !kept.regular) return changed_since;
  std::string original, now;
  if ((error = read_all(input, original)))
    throw run_failure(operation::read, error, files.backup, files.save, files.backup,
                      original_in::save);
  input = file();
  if ((error = read_all(target, now)))
    throw run_failure(operation::read, error, files.save, files.save, files.backup,
                      original_in::backup);
  if (!is_unfinished_rewrite(now, original)) return changed_since;
  now = std::string();
  // The run that made the mark may have stopped before the mark reached the disk.
  if ((error = sync_folder(files.save.parent_path())))
    throw run_failure(operation::flush, error, files.save, files.save, files.backup,
                      original_in::backup);
  if (!still_as_it_was(target, before, files.save))
    return left_as_it_was{operation::rewrite, run_error::save_changed, files.backup};
  stop left = write_stripped(target, original, files);
  // Need not reach the disk: a mark found again only has the same rewrite done once more.
  remove_file(files.mark);
  return left;
}

// Step 1: opens the save for reading and writing, without emptying it or waiting, checks that it
// is a regular file and locks it; `before` is its status. Returns "open for writing" or "lock"
// when it can't be handled now.
stop open_and_lock(const save_files& files, file& target, file_status& before) {
  std::error_code error;
  target = open_save(files.save, error);
  if (error == std::errc::device_or_resource_busy) error = run_error::save_held;
  if (error) return left_as_it_was{operation::open_for_writing, error, {}};
  if ((error = status_of(target, before)))
    return left_as_it_was{operation::open_for_writing, error, {}};
  if (!before.regular)
    return left_as_it_was{operation::open_for_writing, run_error::save_not_a_file, {}};
  if ((error = lock_file(target))) {
    if (error == std::errc::device_or_resource_busy) error = run_error::save_in_use;
    return left_as_it_was{operation::lock, error, {}};
  }
  return std::nullopt;
}

// Step 2: copies the save to a new file beside it, flushed and held in `copy`, unless its backup
// is read-only ("replace backup"). A copy not as long as the save is removed: the save changed
// meanwhile ("rewrite"), or the copy failed ("copy_file").
stop copy_save(const file& target, const file_status& before, const save_files& files, file& copy) {
  if (is_read_only(files.backup))
    return left_as_it_was{operation::replace_backup, run_error::backup_read_only, files.backup};
  std::uint64_t copied = 0;
  copy = copy_to_new_file(target, files, copied);
  if (copied == before.size) return std::nullopt;
  remove_own(copy, files.copy);
  if (!still_as_it_was(target, before, files.save))
    return left_as_it_was{operation::rewrite, run_error::save_changed, files.backup};
  throw run_failure(operation::copy_file, run_error::copy_incomplete, files.save, files.save,
                    files.backup, original_in::save);
}

// Step 3: renames the copy over the backup path, creates the mark, held in `mark`, and flushes the
// folder. Returns "replace backup" when another program holds the backup.
stop replace_backup(file& copy, const save_files& files, file& mark) {
  if (std::error_code error = replace_file(copy, files.copy, files.backup)) {
    remove_own(copy, files.copy);
    if (error == std::errc::device_or_resource_busy)
      return left_as_it_was{operation::replace_backup, run_error::backup_in_use, files.backup};
    throw run_failure(operation::copy_file, error, files.save, files.save, files.backup,
                      original_in::save);
  }
  std::error_code error;
  mark = create_own(files.mark, error);
  if (error)
    throw run_failure(operation::mark, error, files.mark, files.save, files.backup,
                      original_in::save);
  // The backup and the mark must be on the disk, under their names, before the save is emptied:
  // otherwise a power cut while the save is written could leave neither of them whole, or a next
  // run that takes the cut-short save for an original.
  if ((error = sync_folder(files.save.parent_path())))
    throw run_failure(operation::flush, error, files.backup, files.save, files.backup,
                      original_in::save);
  return std::nullopt;
}

// Step 4: reads the backup back whole through `copy` into `content`, and checks that the save is
// as it was copied; otherwise removes the mark and returns "rewrite".
stop read_back(file& copy, const file& target, const file_status& before, const save_files& files,
               file& mark, std::string& content) {
  std::error_code error;
  if ((error = rewind_file(copy)) || (error = read_all(copy, content)))
    throw run_failure(operation::read, error, files.backup, files.save, files.backup,
                      original_in::save);
  copy = file();
  if (!still_as_it_was(target, before, files.save)) {
    remove_own(mark, files.mark);
    return left_as_it_was{operation::rewrite, run_error::save_changed, files.backup};
  }
  if (content.size() != before.size) {
    remove_own(mark, files.mark);
    throw run_failure(operation::read, run_error::copy_incomplete, files.backup, files.save,
                      files.backup, original_in::save);
  }
  return std::nullopt;
}

}  // namespace

fs::path backup_path_of(const fs::path& save) {
  fs::path backup = save;
  backup += native_text(backup_suffix);
  return backup;
}

fs::path mark_path_of(const fs::path& save) {
  return own_file_of(save, std::string(own_tag) + std::string(own_end));
}

bool is_unfinished_copy(const native_string& name) {
  native_string tag = native_text(std::string(own_tag) + "-"), end = native_text(own_end);
  if (!name.ends_with(end)) return false;
  native_string stem = name.substr(0, name.size() - end.size());
  std::size_t at = stem.rfind(tag);
  if (at == native_string::npos || at == 0 || at + tag.size() == stem.size()) return false;
  for (std::size_t i = at + tag.size(); i < stem.size(); ++i)
    if (stem[i] < '0' || stem[i] > '9') return false;
  return true;
}

std::vector<leftover_kept> remove_unfinished_copies(const fs::path& saves) {
  std::vector<leftover_kept> kept;
  for (const fs::path& leftover : find_files(saves, is_unfinished_copy)) {
    if (std::error_code error = remove_leftover(leftover)) kept.push_back({leftover, error});
  }
  return kept;
}

save_outcome strip_user_id(fs::path save) {
  const save_files files = {save, backup_path_of(save), mark_path_of(save), copy_path_of(save)};
  file target, copy, mark;
  file_status before;
  std::string content;
  if (stop left = open_and_lock(files, target, before)) return *left;  // 1.
  if (name_exists(files.mark)) return outcome_of(finish_rewrite(target, before, files));
  if (stop left = copy_save(target, before, files, copy)) return *left;                 // 2.
  if (stop left = replace_backup(copy, files, mark)) return *left;                      // 3.
  if (stop left = read_back(copy, target, before, files, mark, content)) return *left;  // 4.
  stop left = write_stripped(target, content, files);                                   // 5.
  // Need not reach the disk: a mark found again only has the same rewrite done once more.
  remove_own(mark, files.mark);
  return outcome_of(left);
}
