// One save's protocol (rewrite.h): its steps, the mark, the finish and the undo.

#include "rewrite.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "platform.h"
#include "run_failure.h"
#include "scan.h"

namespace fs = std::filesystem;

namespace {

// Small pieces (the replacements, short stretches between them) are gathered up to this size
// before they are written; longer stretches go straight from the content to the file.
constexpr std::size_t write_buffer_size = 64 * 1024;

// What a step of the rewrite returns: nothing when the rewrite goes on, or why the save is left
// as it was.
using stop = std::optional<left_as_it_was>;

// Since when other programs have been kept out of the save, where they are.
using kept_since = std::optional<std::chrono::steady_clock::time_point>;

// The outcome of a rewrite that ran to its end, or that `left` stopped.
save_outcome outcome_of(const stop& left) {
  if (left) return *left;
  return rewritten{};
}

// Feeds the open backup `input`, read from its position to its end in pieces, to `compare` until
// it is decided.
std::error_code compare_with_backup(const file& input, backup_comparison& compare) {
  constexpr std::size_t chunk = 1 << 20;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[chunk]);
  if (!buffer) return std::make_error_code(std::errc::not_enough_memory);
  while (!compare.decided()) {
    std::size_t got = 0;
    if (std::error_code error = read_some(input, buffer.get(), chunk, got)) return error;
    if (got == 0) {
      compare.backup_end();
      break;
    }
    compare.backup_piece({buffer.get(), got});
  }
  return {};
}

// How `save` compares with `original`, its backup, held whole in memory.
backup_comparison compared_with(std::string_view save, std::string_view original) {
  backup_comparison compare(save, true);
  compare.whole_backup(original);
  return compare;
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
// Returns a closed file, with `refused` set, when the folder refuses the new file.
file copy_to_new_file(const file& source, const save_files& files, std::uint64_t& copied,
                      std::error_code& refused) {
  std::error_code error = rewind_file(source);
  file output;
  if (!error) error = create_own(files.copy, output);
  if (error && is_refused_by_folder(error)) {
    refused = error;
    return output;
  }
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

// Whether the open save `target` holds, from its start, what `content` gives (its rewrite where
// `strip` is set) and nothing after it; sets `error` when it can't be read.
bool reads_back_as(const file& target, std::string_view content, bool strip,
                   std::error_code& error) {
  constexpr std::size_t chunk = 1 << 20;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[chunk]);
  if (!buffer) {
    error = std::make_error_code(std::errc::not_enough_memory);
    return false;
  }
  if ((error = rewind_file(target))) return false;
  bool same = true;
  // Reads exactly `size` bytes into the buffer, or fewer at the end of the file.
  auto read_up_to = [&](std::size_t size) {
    std::size_t filled = 0;
    for (std::size_t got = 1; filled < size && got > 0 && !error; filled += got)
      error = read_some(target, buffer.get() + filled, size - filled, got);
    return filled;
  };
  auto compare = [&](std::string_view piece) {
    while (same && !error && !piece.empty()) {
      std::size_t size = std::min(piece.size(), chunk);
      same =
          read_up_to(size) == size && std::string_view(buffer.get(), size) == piece.substr(0, size);
      piece.remove_prefix(size);
    }
  };
  if (strip)
    replace_user_ids(content, compare);
  else
    compare(content);
  if (same && !error) same = read_up_to(1) == 0;
  return same && !error;
}

// Empties the open save `target` and writes `content` into it, with every user ID emptied when
// `strip` is set, flushes it and checks that its path still leads to it and that it is as long as
// what was written; where nothing kept other programs out for the whole write (`kept_out`, since
// when), also that it reads back as written, and where the wait that kept them out may have run
// out, counts it as changed. Throws "write" (save, backup); returns "rewrite", with the mark,
// when another program wrote to it or replaced it meanwhile. The save stays open, and held, for
// end_write.
stop write_content(const file& target, std::string_view content, bool strip,
                   const save_files& files, const kept_since& kept_out) {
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
  auto gather = [&](std::string_view piece) {
    if (pending.size() + piece.size() > write_buffer_size) {
      write_piece(pending);
      pending.clear();
    }
    if (piece.size() >= write_buffer_size)
      write_piece(piece);
    else
      pending += piece;
  };
  if (strip)
    replace_user_ids(content, gather);
  else
    gather(content);
  write_piece(pending);
  // Durable before the mark goes and the next save is touched: a next run would otherwise take a
  // damaged save for one to back up.
  if (std::error_code error = sync_file(target)) fail_write(error);
  file_status now, at_path;
  bool kept = !status_of(target, now) && now.size == written && !status_of(files.save, at_path) &&
              same_file(at_path, now);
  others_out still = kept_out ? still_keeps_others_out(target, *kept_out) : others_out::waiting;
  if (still == others_out::maybe_in) kept = false;
  if (kept && still == others_out::waiting) {
    std::error_code error;
    kept = reads_back_as(target, content, strip, error);
    if (error) fail_write(error);
  }
  if (!kept)
    return left_as_it_was{operation::rewrite, run_error::changed_while_written, files.backup,
                          other_file::backup, files.mark};
  return std::nullopt;
}

// Ends a write under the mark: the mark is removed while the open save `target` still holds the
// run's lock (and its lease), so that no other run finds the mark of a save that is done, and only
// then is the save closed. `mark` is the held mark where this run made it. A mark that can't be
// removed is added to `kept`: the next run then finds a finished write and finishes it again, to
// the same bytes. Where `left` says that another program changed the save meanwhile, the mark
// stays: the next run leaves the save as it is until the player chooses. Throws "write" when the
// save can't be closed.
void end_write(file& target, file& mark, const save_files& files, const stop& left,
               std::vector<leftover_kept>& kept) {
  std::error_code error;
  if (left)
    mark = file();
  else
    error = mark.is_open() ? remove_own(mark, files.mark) : remove_file(files.mark);
  if (error && error != std::errc::no_such_file_or_directory) kept.push_back({files.mark, error});
  if ((error = close_file(target)))
    throw run_failure(operation::write, error, files.save, files.save, files.backup,
                      original_in::backup);
}

// Opens the backup of `files` for reading, links not followed, into `input`, with its `status`.
// Returns why the save is left as it was when it can't be opened, is not a regular file or is the
// save itself (whose status is `save`), with `step` and the backup's path; `absent` says that
// nothing is at its name.
stop open_backup(const save_files& files, const file_status& save, operation step, file& input,
                 file_status& status, bool& absent) {
  std::error_code error;
  error = open_own_for_reading(files.backup, input);
  absent = error == std::errc::no_such_file_or_directory;
  if (error == std::errc::too_many_symbolic_link_levels || error == std::errc::is_a_directory)
    error = run_error::backup_not_a_file;
  // The save's own lease, where the backup is the save by another name, shuts the open out too.
  if (error == std::errc::device_or_resource_busy || error == std::errc::operation_would_block)
    error = !status_of(files.backup, status) && same_file(status, save)
                ? make_error_code(run_error::backup_is_the_save)
                : make_error_code(run_error::backup_in_use);
  if (!error) error = status_of(input, status);
  if (!error && same_file(status, save)) error = run_error::backup_is_the_save;
  if (!error && !status.regular) error = run_error::backup_not_a_file;
  if (error) return left_as_it_was{step, error, files.backup, other_file::backup_path};
  return std::nullopt;
}

// Finishes the write that the mark of the open, locked save `target` (status `before`) says a run
// left unfinished: the rewrite from its backup, or for `way` undo the backup's own bytes.
stop finish_write(file& target, const file_status& before, const kept_since& kept_out,
                  const save_files& files, direction way, std::vector<leftover_kept>& kept) {
  operation step = way == direction::undo ? operation::finish_undo : operation::finish_rewrite;
  file input;
  file_status status;
  bool absent = false;
  if (stop left = open_backup(files, before, step, input, status, absent)) return left;
  std::string original, now;
  if (std::error_code error = read_all(input, original))
    return left_as_it_was{step, error, files.backup, other_file::backup_path};
  input = file();
  if (std::error_code error = read_all(target, now))
    throw run_failure(operation::read, error, files.save, files.save, files.backup,
                      original_in::backup);
  if (!compared_with(now, original).unfinished())
    return left_as_it_was{step, run_error::changed_since_stopped, files.backup, other_file::backup,
                          files.mark};
  now = std::string();
  // The run that made the mark may have stopped before the mark reached the disk.
  if (std::error_code error = sync_folder(files.save.parent_path()))
    throw run_failure(operation::flush, error, files.save, files.save, files.backup,
                      original_in::backup);
  if (!still_as_it_was(target, before, files.save))
    return left_as_it_was{operation::rewrite, run_error::save_changed, files.backup};
  stop left = write_content(target, original, way == direction::strip, files, kept_out);
  file mark;
  end_write(target, mark, files, left, kept);
  return left;
}

// Step 1: opens the save for reading and writing, without emptying it or waiting, checks that it
// is a regular file, locks it and keeps other programs out where the system can (`kept_out`);
// `before` is its status. Returns "open for writing" or "lock" when it can't be handled now.
stop open_and_lock(const save_files& files, file& target, file_status& before,
                   kept_since& kept_out) {
  std::error_code error;
  error = open_save(files.save, target);
  if (error == std::errc::device_or_resource_busy) error = run_error::save_held;
  if (error == std::errc::operation_would_block) error = run_error::save_worked_on;
  if (error) return left_as_it_was{operation::open_for_writing, error, {}};
  if ((error = status_of(target, before)))
    return left_as_it_was{operation::open_for_writing, error, {}};
  if (!before.regular)
    return left_as_it_was{operation::open_for_writing, run_error::save_not_a_file, {}};
  if ((error = lock_file(target))) {
    if (error == std::errc::device_or_resource_busy) error = run_error::save_in_use;
    return left_as_it_was{operation::lock, error, {}};
  }
  // The time taken before the lease, so that the time it has been held is never underrated.
  auto now = std::chrono::steady_clock::now();
  if (keep_others_out(target)) kept_out = now;
  return std::nullopt;
}

// The rest of step 1, the save held: whether its mark is there (`marked`); anything else at the
// mark's path, or a mark that can't be told, returns "mark". Then removes this save's unfinished
// copies among `leftovers`: no live run can be making one while this run holds the save.
stop look_around(const save_files& files, const std::vector<fs::path>& leftovers, bool& marked,
                 std::vector<leftover_kept>& kept) {
  std::error_code error;
  mark_state state = mark_state::absent;
  error = mark_state_of(files.mark, state);
  if (error) return left_as_it_was{operation::mark, error, files.mark, other_file::mark};
  if (state == mark_state::other)
    return left_as_it_was{operation::mark, run_error::mark_not_own, files.mark, other_file::mark};
  marked = state == mark_state::own;
  remove_copies_of(files.save, leftovers, kept);
  return std::nullopt;
}

// Step 2: reads the open save whole into `content`. Throws "read" (save, backup).
void read_save(const file& target, const save_files& files, std::string& content) {
  if (std::error_code error = read_all(target, content))
    throw run_failure(operation::read, error, files.save, files.save, files.backup,
                      original_in::save);
}

// Whether the save `content` needs nothing: it is its backup's rewrite (already_done). A save that
// is what an interrupted write from the backup leaves, when its mark is gone (a power cut on a
// file system that didn't keep it), returns "back up": it is never backed up over its original.
// So does a save without user IDs whose backup can't be read. Anything else (no backup, another
// one, the backup itself) goes on to be backed up: nullopt. Only a save without user IDs can be
// the rewrite, and only one no longer than the backup a beginning of it: the backup of any other
// is not read.
std::optional<save_outcome> judge_by_backup(std::string_view content, const file_status& before,
                                            const save_files& files) {
  bool with_ids = !find_user_id(content, 0).empty();
  file input;
  file_status backup;
  bool absent = false;
  stop left = open_backup(files, before, operation::back_up, input, backup, absent);
  // Replaced by its name at step 4, as before: a link, a pipe, a folder, or nothing; and where
  // the save holds user IDs, a backup that step 4 reports if it must.
  if (left && (absent || left->why == run_error::backup_not_a_file || with_ids))
    return std::nullopt;
  if (left) return save_outcome(*left);
  if (with_ids && content.size() > backup.size) return std::nullopt;
  backup_comparison compare(content, !with_ids);
  if (std::error_code error = compare_with_backup(input, compare)) {
    if (with_ids) return std::nullopt;
    return save_outcome(
        left_as_it_was{operation::back_up, error, files.backup, other_file::backup_path});
  }
  if (compare.rewrite.same()) return save_outcome(already_done{});
  if (compare.cut_short())
    return save_outcome(
        left_as_it_was{operation::back_up, run_error::rewrite_cut_short, files.backup});
  return std::nullopt;
}

// Step 3: copies the save to a new file beside it, flushed and held in `copy`, unless its backup
// is read-only ("replace backup") or the folder refuses it ("copy_file"). A copy not as long as
// the save is removed: the save changed meanwhile ("rewrite"), or the copy failed ("copy_file").
stop copy_save(const file& target, const file_status& before, const save_files& files, file& copy) {
  bool read_only = false;
  // A backup whose attributes can't be read is not known to be read-only: the rename at step 4
  // then meets what is wrong with it, and says so.
  (void)is_read_only(files.backup, read_only);
  if (read_only)
    return left_as_it_was{operation::replace_backup, run_error::backup_read_only, files.backup};
  std::uint64_t copied = 0;
  std::error_code refused;
  copy = copy_to_new_file(target, files, copied, refused);
  if (refused) return left_as_it_was{operation::copy_file, refused, {}};
  if (copied == before.size) return std::nullopt;
  remove_own(copy, files.copy);
  if (!still_as_it_was(target, before, files.save))
    return left_as_it_was{operation::rewrite, run_error::save_changed, files.backup};
  throw run_failure(operation::copy_file, run_error::copy_incomplete, files.save, files.save,
                    files.backup, original_in::save);
}

// Creates the mark, held in `mark`, and flushes the names in the folder: the mark's and that of
// `renamed`, the backup just renamed into place, if any, which is then closed. Returns "mark"
// when the folder refuses it.
stop make_mark(const save_files& files, file& mark, file& renamed) {
  std::error_code error;
  error = create_own(files.mark, mark);
  if (error && is_refused_by_folder(error))
    return left_as_it_was{operation::mark, error, files.mark, other_file::mark};
  if (error)
    throw run_failure(operation::mark, error, files.mark, files.save, files.backup,
                      original_in::save);
  // The backup and the mark must be on the disk, under their names, before the save is emptied:
  // otherwise a power cut while the save is written could leave neither of them whole, or a next
  // run that takes the cut-short save for an original.
  error = sync_names(files.save.parent_path(), renamed, mark);
  renamed = file();
  if (error)
    throw run_failure(operation::flush, error, files.backup, files.save, files.backup,
                      original_in::save);
  return std::nullopt;
}

// Step 4: renames the copy over the backup path and makes the mark. Returns "replace backup" when
// another program holds the backup or the folder refuses the name.
stop replace_backup(file& copy, const save_files& files, file& mark) {
  if (std::error_code error = replace_file(copy, files.copy, files.backup)) {
    remove_own(copy, files.copy);
    if (error == std::errc::device_or_resource_busy)
      return left_as_it_was{operation::replace_backup, run_error::backup_in_use, files.backup};
    if (is_refused_by_folder(error))
      return left_as_it_was{operation::replace_backup, error, files.backup};
    throw run_failure(operation::replace_backup, error, files.save, files.save, files.backup,
                      original_in::save);
  }
  // Held until the mark is made: on Windows its flush is what puts its new name on the disk.
  return make_mark(files, mark, copy);
}

// The end of step 4: the save must be as it was when it was opened and read (`read` bytes);
// otherwise the mark is removed and "rewrite" returns.
stop check_unchanged(const file& target, const file_status& before, const save_files& files,
                     file& mark, std::uint64_t read) {
  if (still_as_it_was(target, before, files.save) && read == before.size) return std::nullopt;
  remove_own(mark, files.mark);
  return left_as_it_was{operation::rewrite, run_error::save_changed, files.backup};
}

}  // namespace

save_outcome strip_user_id(fs::path save, const std::vector<fs::path>& leftovers,
                           std::vector<leftover_kept>& kept) {
  const save_files files = files_of(save);
  if (files.backup.filename().native().size() > longest_name)
    return left_as_it_was{operation::back_up, run_error::backup_name_too_long, {}};
  file target, copy, mark;
  file_status before;
  bool marked = false;
  kept_since kept_out;
  std::string content;
  if (stop left = open_and_lock(files, target, before, kept_out)) return *left;  // 1.
  if (stop left = look_around(files, leftovers, marked, kept)) return *left;
  if (marked)
    return outcome_of(finish_write(target, before, kept_out, files, direction::strip, kept));
  read_save(target, files, content);  // 2.
  if (std::optional<save_outcome> judged = judge_by_backup(content, before, files)) return *judged;
  if (stop left = copy_save(target, before, files, copy)) return *left;  // 3.
  if (stop left = replace_backup(copy, files, mark)) return *left;       // 4.
  if (stop left = check_unchanged(target, before, files, mark, content.size())) return *left;
  stop left = write_content(target, content, true, files, kept_out);  // 5.
  end_write(target, mark, files, left, kept);
  return outcome_of(left);
}

save_outcome undo_strip_user_id(fs::path save, const std::vector<fs::path>& leftovers,
                                std::vector<leftover_kept>& kept) {
  const save_files files = files_of(save);
  // No backup can have a name that the folder doesn't take.
  if (files.backup.filename().native().size() > longest_name) return already_done{};
  file target, mark, input, none;
  file_status before, backup;
  bool marked = false, absent = false;
  kept_since kept_out;
  std::string content, original;
  if (stop left = open_and_lock(files, target, before, kept_out)) return *left;
  if (stop left = look_around(files, leftovers, marked, kept)) return *left;
  if (marked)
    return outcome_of(finish_write(target, before, kept_out, files, direction::undo, kept));
  read_save(target, files, content);
  // The tool's change was never made, or the game wrote the IDs back since.
  if (!find_user_id(content, 0).empty()) return already_done{};
  if (stop left = open_backup(files, before, operation::undo, input, backup, absent))
    return absent ? save_outcome(already_done{}) : save_outcome(*left);
  if (std::error_code error = read_all(input, original))
    return left_as_it_was{operation::undo, error, files.backup, other_file::backup_path};
  input = file();
  backup_comparison compare = compared_with(content, original);
  if (compare.itself.same()) return already_done{};
  if (!compare.rewrite.same())
    return left_as_it_was{operation::undo, run_error::not_the_rewrite, files.backup};
  std::uint64_t read = content.size();
  content = std::string();
  if (stop left = make_mark(files, mark, none)) return *left;
  if (stop left = check_unchanged(target, before, files, mark, read)) return *left;
  stop left = write_content(target, original, false, files, kept_out);
  end_write(target, mark, files, left, kept);
  return outcome_of(left);
}
