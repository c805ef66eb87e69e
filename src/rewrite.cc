// One save's protocol (rewrite.h), in the order of its steps: 1 to 5, then the finish, the undo,
// and the opening steps that both programs share.

#include "rewrite.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform.h"
#include "reasons.h"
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

// When keep_others_out began to keep other programs out of the save (a lease on Linux, the lock on
// Windows); empty where nothing keeps them out.
using kept_since = std::optional<std::chrono::steady_clock::time_point>;

// The save held from step 1 to the end: open and locked, its status when it was opened, since
// when other programs are kept out of it, whether its mark was there, and the identity that the
// mark records; whether that mark was removed as another file's (finish_write).
struct held_save {
  file target;
  file_status before;
  kept_since kept_out;
  bool marked = false;
  file_identity recorded;
  bool mark_outgrown = false;
};

// The failure that ends the run on `on`, one of the save's files, while the save's original is the
// save itself, as it was; `mark`, where the mark was made and stays.
run_failure save_as_it_was(operation op, std::error_code error, const save_files& files,
                           const fs::path& on, const fs::path& mark = {}) {
  return run_failure(op, error, on, files.save, files.backup, original_in::save, mark);
}

// The failure that ends the run on the save while it was written: its original is in its backup,
// and its mark, which stays, says so.
run_failure original_in_backup(operation op, std::error_code error, const save_files& files) {
  return run_failure(op, error, files.save, files.save, files.backup, original_in::backup,
                     files.mark);
}

// The outcome of a rewrite that ran to its end, `user_ids` emptied, its close failed with
// `not_closed` if it did, or that `left` stopped.
save_outcome outcome_of(const stop& left, std::error_code not_closed, std::size_t user_ids) {
  if (left) return *left;
  return rewritten{not_closed, user_ids};
}

// The step that a save changed by another program meanwhile is left at, for the program of `way`.
operation changed_at(direction way) {
  return way == direction::undo ? operation::undo : operation::rewrite;
}

// Whether `save`'s path still leads to the open file `target`, unchanged since `before`: same
// identity, size, last write and status change. A failed fstat or stat counts as a change, and the
// caller leaves the save.
bool still_as_it_was(const file& target, const file_status& before, const fs::path& save) {
  file_status now, at_path;
  return !status_of(target, now) && !status_of(save, at_path) && unchanged(before, now) &&
         same_file(at_path, now);
}

// Step 1
// ------

// Step 1's open and lock of the save into `held`. Every failure of either leaves the save.
stop open_and_lock(const save_files& files, held_save& held) {
  std::error_code error = open_save(files.save, held.target);
  if (!error) error = status_of(held.target, held.before);
  if (!error && !held.before.regular) error = run_error::save_not_a_file;
  // Access denied to a save of this user's that is read-only: said so, with what to do.
  if (is_access_denied(error) && is_read_only(files.save)) error = run_error::save_read_only;
  if (error) {
    static_assert(handles_each(open_save_failures, {failure_kind::held, failure_kind::leased}));
    switch (classify(error)) {
      case failure_kind::held:  // another program's lease, a sharing violation
        error = run_error::save_held;
        break;
      case failure_kind::leased:  // another run's lease
        error = run_error::save_worked_on;
        break;
      default:  // EACCES (read-only), ENOENT (gone by its turn), ...: in the system's words
        break;
    }
    return left_as_it_was{operation::open_for_writing, error, {}};
  }
  if ((error = lock_file(held.target))) {
    static_assert(handles_each(lock_file_failures, {failure_kind::held}));
    // EBUSY: another run's flock or, on Windows, another program's byte-range lock.
    if (classify(error) == failure_kind::held) error = run_error::save_in_use;
    return left_as_it_was{operation::lock, error, {}};
  }
  // Read the clock before the lease is taken, so that the time it has been held is never
  // underestimated against lease-break-time (still_keeps_others_out).
  auto now = std::chrono::steady_clock::now();
  if (keep_others_out(held.target)) held.kept_out = now;
  return std::nullopt;
}

// 1.2.0 shortened a mark name that was too long with the hash before ".strip-user-ids"
// (older_mark_path_of). Takes that name as the save's mark when nothing is at the current mark
// path, an empty file of this user's is at the 1.2.0 one, and no save has the plain name whose own
// mark that file would be (stat gives ENOENT).
void take_older_mark(save_files& files) {
  fs::path owner, older = older_mark_path_of(files.save, owner);
  mark_state state = mark_state::absent;
  file_status status;
  // A status that can't be taken means no older mark: find_mark_then_sweep then reports what
  // it finds at the current mark path.
  if (older.empty() || mark_state_of(files.mark, mark_size, state) || state != mark_state::absent ||
      mark_state_of(older, 0, state) || state != mark_state::own ||
      status_of(owner, status) != std::errc::no_such_file_or_directory)
    return;
  files.mark = older;
}

// The rest of step 1, with the save held: sets held.marked when its mark is there, and
// held.recorded to the identity the mark records; then removes its unfinished copies among
// `leftovers`. Holding the save, no live run can be making one.
stop find_mark_then_sweep(const save_files& files, const std::vector<fs::path>& leftovers,
                          held_save& held, std::vector<leftover_kept>& kept) {
  // read_mark failed (EACCES on a folder on the way, EIO): leave the save, in the system's words.
  mark_state state = mark_state::absent;
  if (std::error_code error = read_mark(files.mark, state, held.recorded))
    return left_as_it_was{operation::mark, error, files.mark, other_file::mark};
  if (state == mark_state::other)
    return left_as_it_was{operation::mark, run_error::mark_not_own, files.mark, other_file::mark};
  held.marked = state == mark_state::own;
  remove_copies_of(files.save, leftovers, kept);
  return std::nullopt;
}

// Step 2
// ------

// Step 2's read, and the finish's (`marked`: the save's mark is there, and stays). Another
// program's byte-range lock in the way (ERROR_LOCK_VIOLATION, Windows) leaves the save at `step`;
// anything else (EIO) may be the disk's and ends the run.
stop read_save(const file& target, const save_files& files, std::string& content, operation step,
               bool marked) {
  std::error_code error = read_all(target, content);
  if (!error) return std::nullopt;
  if (classify(error) == failure_kind::held)
    return left_as_it_was{step, run_error::save_in_use, marked ? files.backup : fs::path(),
                          other_file::backup, marked ? files.mark : fs::path()};
  if (marked) throw original_in_backup(operation::read, error, files);
  throw save_as_it_was(operation::read, error, files, files.save);
}

// Opens the backup for reading, links not followed, into `input`, with its `status`; a backup
// that is no regular file, or is the save itself (whose status is `save`), leaves the save at
// `step`. `absent` says that nothing is at its name.
stop open_backup(const save_files& files, const file_status& save, operation step, file& input,
                 file_status& status, bool& absent) {
  std::error_code error = open_for_reading(files.backup, input);
  absent = error == std::errc::no_such_file_or_directory;
  // Where the backup path is the save under another name (a hard link, say), the save's own lease
  // or lock refuses the open too: stat the path to tell that from another program's hold.
  failure_kind kind = classify(error);
  if ((kind == failure_kind::held || kind == failure_kind::leased) &&
      !status_of(files.backup, status) && same_file(status, save))
    error = run_error::backup_is_the_save;
  if (!error) error = status_of(input, status);
  if (!error && same_file(status, save)) error = run_error::backup_is_the_save;
  if (!error && !status.regular) error = run_error::backup_not_a_file;
  if (!error) return std::nullopt;
  // Every failure leaves the save: nothing is written from or over a backup that wasn't read.
  static_assert(handles_each(open_for_reading_failures,
                             {failure_kind::held, failure_kind::leased, failure_kind::not_a_file}));
  switch (classify(error)) {
    case failure_kind::not_a_file:  // ELOOP (a link, not followed), EISDIR
      error = run_error::backup_not_a_file;
      break;
    case failure_kind::held:  // another program's lease or sharing violation
    case failure_kind::leased:
      error = run_error::backup_in_use;
      break;
    default:
      break;
  }
  return left_as_it_was{step, error, files.backup, other_file::backup_path};
}

// Feeds the open backup `input`, read from its position to its end in pieces, to `compare` until
// it is decided, or, with `until_user_id`, until it has met a user ID: whether the backup holds
// one at all, once the comparisons are decided.
std::error_code compare_with_backup(const file& input, backup_comparison& compare,
                                    bool until_user_id = false) {
  std::unique_ptr<char[]> buffer;
  if (std::error_code error = make_piece_buffer(buffer)) return error;
  while (until_user_id ? compare.backup_user_ids == 0 : !compare.decided()) {
    std::size_t got = 0;
    if (std::error_code error = read_some(input, buffer.get(), piece_size, got)) return error;
    if (got == 0) {
      compare.backup_end();
      break;
    }
    compare.backup_piece({buffer.get(), got});
  }
  return {};
}

// The rest of step 2: what becomes of the save `content` when it is done or must be left; nullopt
// when it goes on to be backed up (no backup, another one, the backup itself). Only a save without
// user IDs can be the rewrite, and only one no longer than the backup a beginning of it: the
// backup of any other is not read.
std::optional<save_outcome> judge_by_backup(std::string_view content, const file_status& before,
                                            const save_files& files) {
  bool with_ids = !find_user_id(content, 0).empty();
  file input;
  file_status backup;
  bool absent = false;
  stop left = open_backup(files, before, operation::back_up, input, backup, absent);
  // Nothing at the backup path, or no regular file there (a link, a pipe, a folder): step 4
  // replaces it by name, unread. So it does any backup of a save that holds user IDs, and reports
  // what it can't replace.
  if (left && (absent || left->why == run_error::backup_not_a_file || with_ids))
    return std::nullopt;
  if (left) return save_outcome(*left);
  if (with_ids && content.size() > backup.size) return std::nullopt;
  backup_comparison compare(content, !with_ids);
  if (std::error_code error = compare_with_backup(input, compare)) {
    // A save that holds user IDs is no backup's rewrite: step 4 replaces the backup, read or not.
    if (with_ids) return std::nullopt;
    return save_outcome(
        left_as_it_was{operation::back_up, error, files.backup, other_file::backup_path});
  }
  if (compare.rewrite.same()) return save_outcome(already_done{compare.backup_user_ids > 0});
  if (compare.cut_short())
    return save_outcome(
        left_as_it_was{operation::back_up, run_error::rewrite_cut_short, files.backup});
  return std::nullopt;
}

// Step 3
// ------

// Step 3's copy of the open save `source`, from its start, into the new copy, `output`, with
// `copied` bytes, and its flush.
stop copy_to_new_file(const file& source, const save_files& files, own_copy& output,
                      std::uint64_t& copied) {
  std::error_code error = rewind_file(source);
  if (!error) error = output.create(files.copy);
  if (error) {
    // A folder that denies this user new files is named, with the words for it.
    if (is_access_denied(error))
      return left_as_it_was{operation::copy_file, run_error::folder_refuses_files,
                            files.save.parent_path(), other_file::folder};
    // A folder that refuses the new file (EACCES, EROFS, ENAMETOOLONG; is_refused_by_folder) leaves
    // the save, in the system's words; anything else may be the disk's.
    if (classify(error) == failure_kind::refused)
      return left_as_it_was{operation::copy_file, error, {}};
    // The message names the save and the new copy's path.
    throw run_failure(operation::copy_file, error, files.save, files.save, files.copy,
                      original_in::save);
  }
  auto fail = [&](bool flushing) -> stop {
    output.discard();
    if (flushing) throw save_as_it_was(operation::flush, error, files, files.backup);
    // Another program's byte-range lock in the way of the save's read (ERROR_LOCK_VIOLATION)
    // leaves the save; ENOSPC, EIO may be the disk's. A copy shorter than the save, of a save
    // that didn't change, is the disk's too (copy_save).
    if (classify(error) == failure_kind::held)
      return left_as_it_was{operation::copy_file, run_error::save_in_use, {}};
    throw save_as_it_was(operation::copy_file, error, files, files.save);
  };
  if ((error = copy_content(source, output.held(), copied)) ||
      (error = copy_attributes(source, output.held())))
    return fail(false);
  if ((error = sync_file(output.held()))) return fail(true);
  return std::nullopt;
}

// The save found changed while it was copied: the copy `copy` goes, and the backup path keeps
// whatever it held, which the message names as the save's backup where that is a file.
left_as_it_was changed_while_copied(own_copy& copy, const save_files& files) {
  copy.discard();
  file_status backup;
  bool earlier = !status_of(files.backup, backup) && backup.regular;
  return left_as_it_was{operation::rewrite, run_error::changed_while_copied,
                        earlier ? files.backup : fs::path()};
}

// Step 3; the new copy, flushed, held in `copy`. A copy not as long as the save is removed: the
// save changed meanwhile, or the copy failed.
stop copy_save(const file& target, const file_status& before, const save_files& files,
               own_copy& copy) {
  in_the_way found = in_the_way::nothing;
  // A failed look (EACCES) is ignored: the rename at step 4 meets the same trouble and reports it.
  (void)what_is_in_the_way(files.backup, found);
  // Checked before the copy, so that no copy is made for a rename that would be refused.
  if (found == in_the_way::folder)
    return left_as_it_was{operation::replace_backup, run_error::backup_is_a_folder, files.backup,
                          other_file::backup_path};
  if (found == in_the_way::read_only)
    return left_as_it_was{operation::replace_backup, run_error::backup_read_only, files.backup};
  std::uint64_t copied = 0;
  if (stop left = copy_to_new_file(target, files, copy, copied)) return left;
  if (copied == before.size) return std::nullopt;
  if (!still_as_it_was(target, before, files.save)) return changed_while_copied(copy, files);
  copy.discard();
  throw save_as_it_was(operation::copy_file, run_error::copy_incomplete, files, files.save);
}

// Step 4
// ------

// The mark of the open save `target`, held in `mark`, and the flush of the folder's names: the
// mark's and that of `renamed`, the backup just renamed into place, if any.
stop make_mark(const file& target, const save_files& files, own_mark& mark, const file& renamed) {
  std::error_code error = mark.make(files.mark);
  if (error) {
    // As for the copy: a folder that refuses the mark leaves the save, in the system's words.
    if (classify(error) == failure_kind::refused)
      return left_as_it_was{operation::mark, error, files.mark, other_file::mark};
    throw save_as_it_was(operation::mark, error, files, files.mark);
  }
  // The save's identity needs no flush of its own: a mark that lost it, or part of it, means what
  // an empty one does, and a write that fails leaves one so.
  (void)write_all(mark.held(), mark_text(identity_of(target)));
  // The backup and the mark must be on the disk, under their names, before the save is emptied:
  // otherwise a power cut while the save is written could leave neither of them whole, or a next
  // run that takes the cut-short save for an original.
  if ((error = sync_names(files.save.parent_path(), renamed, mark.held())))
    throw save_as_it_was(operation::flush, error, files, files.backup, files.mark);
  return std::nullopt;
}

// Step 4's rename and mark, of the copy of the open save `target`, whose status was `before`.
// Right before the rename, the save's path must still lead to the file that was copied, unchanged:
// a save replaced meanwhile (the game saves by renaming its new save over the old one) may have
// been backed up by another run, over a folder inside this run's, whose backup the copy of the
// older save must not replace. Nothing but the rename comes between the last status and it.
stop replace_backup(const file& target, const file_status& before, own_copy& copy,
                    const save_files& files, own_mark& mark) {
  if (!still_as_it_was(target, before, files.save)) return changed_while_copied(copy, files);
  if (std::error_code error = copy.commit(files.backup)) {
    copy.discard();
    static_assert(
        handles_each(replace_file_failures, {failure_kind::held, failure_kind::not_a_file}));
    switch (classify(error)) {
      case failure_kind::held:  // another program holds the backup open, or has it mapped
        return left_as_it_was{operation::replace_backup, run_error::backup_in_use, files.backup};
      case failure_kind::refused:  // the folder refuses the rename: in the system's words
        return left_as_it_was{operation::replace_backup, error, files.backup};
      case failure_kind::not_a_file:  // EISDIR: a folder at the backup path after all
        return left_as_it_was{operation::replace_backup, run_error::backup_is_a_folder,
                              files.backup};
      default:  // EIO, ENOSPC: may be the disk's
        throw save_as_it_was(operation::replace_backup, error, files, files.save);
    }
  }
  // Keep the committed copy open until the mark is made: on Windows sync_names flushes this handle
  // to put the backup's new name on the disk.
  stop left = make_mark(target, files, mark, copy.held());
  // Its data and its name are flushed: a close error here loses nothing.
  copy.close();
  return left;
}

// The end of step 4: the save as it was when it was opened and read (`read` bytes).
stop check_unchanged(const held_save& held, const save_files& files, own_mark& mark,
                     std::uint64_t read, operation step) {
  if (still_as_it_was(held.target, held.before, files.save) && read == held.before.size)
    return std::nullopt;
  // Nothing was written yet, so remove the mark: left there, it would make the next run leave the
  // save (changed since its backup) for the player to choose.
  mark.take_back();
  return left_as_it_was{step, run_error::save_changed, files.backup};
}

// Step 5
// ------

// What the backup must still be, next to the save as read, `content`: for the undo, the
// original of which the save is the rewrite; for the finish, one of which the save is what an
// unfinished write leaves.
bool rewrites_to_it(const backup_comparison& compare) { return compare.rewrite.same(); }
bool leaves_it_unfinished(const backup_comparison& compare) { return compare.unfinished(); }

// What step 5 writes into the save, with its user IDs emptied where `strip` is set: `content`,
// held in memory; or, for the undo and the finish, the bytes of the open `backup`, read from its
// start in pieces each time, so that only the save (`content`) is ever whole in memory, and
// checked each time to be still what `still` says.
struct write_source {
  std::string_view content;
  bool strip = false;
  const file* backup = nullptr;
  bool (*still)(const backup_comparison&) = nullptr;

  // Passes the bytes, in order, in pieces, to `take`; `as_compared` false where they are the
  // backup's and it is no longer what `still` says: another program wrote to it meanwhile.
  // `user_ids` gets the user IDs emptied (elements with digits).
  std::error_code feed(const std::function<void(std::string_view)>& take, bool& as_compared,
                       std::size_t& user_ids) const {
    as_compared = true;
    user_ids = 0;
    if (!backup) {
      if (strip)
        user_ids = replace_user_ids(content, take);
      else
        take(content);
      return {};
    }
    backup_comparison compare(content, true);
    piece_rewriter rewriter;
    std::unique_ptr<char[]> buffer;
    std::error_code error = make_piece_buffer(buffer);
    if (!error) error = rewind_file(*backup);
    if (error) return error;
    for (;;) {
      std::size_t got = 0;
      if ((error = read_some(*backup, buffer.get(), piece_size, got))) return error;
      if (got == 0) break;
      compare.backup_piece({buffer.get(), got});
      if (strip)
        user_ids += rewriter.piece({buffer.get(), got}, take);
      else
        take({buffer.get(), got});
    }
    compare.backup_end();
    if (strip) user_ids += rewriter.end(take);
    as_compared = still(compare);
    return {};
  }
};

// Writes `source` into the open, emptied save `target`, and sets `written` to the bytes written;
// gathers small pieces, as write_buffer_size says. `as_compared` and `user_ids` as
// write_source::feed says.
std::error_code write_pieces(const file& target, const write_source& source, std::uint64_t& written,
                             bool& as_compared, std::size_t& user_ids) {
  // Allocated after the truncation, so that nothing but the caller's last check stands between
  // that check and the truncation.
  std::string pending;
  pending.reserve(write_buffer_size);
  std::error_code error;
  auto write_piece = [&](std::string_view piece) {
    if (!error) error = write_all(target, piece);
    written += piece.size();
  };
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
  std::error_code fed = source.feed(gather, as_compared, user_ids);
  write_piece(pending);
  return fed ? fed : error;
}

// Sets `same` to whether the open save `target` holds, from its start, what `source` gives and
// nothing after it.
std::error_code read_back(const file& target, const write_source& source, bool& same) {
  same = false;
  std::unique_ptr<char[]> buffer;
  std::error_code error = make_piece_buffer(buffer);
  if (!error) error = rewind_file(target);
  if (error) return error;
  same = true;
  // Reads exactly `size` bytes into the buffer, or fewer at the end of the file.
  auto read_up_to = [&](std::size_t size) {
    std::size_t filled = 0;
    for (std::size_t got = 1; filled < size && got > 0 && !error; filled += got)
      error = read_some(target, buffer.get() + filled, size - filled, got);
    return filled;
  };
  auto compare = [&](std::string_view piece) {
    while (same && !error && !piece.empty()) {
      std::size_t size = std::min(piece.size(), piece_size);
      same = read_up_to(size) == size && same_bytes({buffer.get(), size}, piece.substr(0, size));
      piece.remove_prefix(size);
    }
  };
  bool as_compared = true;
  std::size_t user_ids = 0;
  std::error_code fed = source.feed(compare, as_compared, user_ids);
  if (same && !error) same = as_compared && read_up_to(1) == 0;
  return fed ? fed : error;
}

// Whether the save `target`, `written` bytes just written from `source` and flushed, is what was
// written, at its path, and no other program can have written into it meanwhile: where nothing
// kept them out for the whole write (`kept_out`, since when), it is read back too. `maybe_in`
// says that a wait that kept them out may have run out.
bool written_as_meant(const held_save& held, const write_source& source, std::uint64_t written,
                      const save_files& files, bool& maybe_in) {
  // A failed fstat or stat counts as a change: the save keeps its mark and the player chooses, as
  // after any write that another program may have touched.
  file_status now, at_path;
  bool kept = !status_of(held.target, now) && now.size == written &&
              !status_of(files.save, at_path) && same_file(at_path, now);
  others_out still =
      held.kept_out ? still_keeps_others_out(held.target, *held.kept_out) : others_out::waiting;
  if (kept && still == others_out::waiting) {
    // Drop the cached pages first (drop_cached: POSIX_FADV_DONTNEED on Linux): a read-back from
    // this computer's memory would show what was written whatever the server of a FUSE or network
    // folder holds now. Where they can't be dropped, it still reads what the system shows.
    (void)drop_cached(held.target);
    if (std::error_code error = read_back(held.target, source, kept))
      throw original_in_backup(operation::write, error, files);
  }
  maybe_in = still == others_out::maybe_in;
  return kept;
}

// Step 5's write of `source` into the held save; the save stays open, and held, for end_write.
// Where the wait that kept other programs out may have run out, or the save is not what was
// written, it is left with its mark, as what another program may have written into. `mark` is the
// save's: made by this run, or found (the finish). `user_ids` gets the user IDs emptied.
stop write_content(const held_save& held, const write_source& source, const save_files& files,
                   operation step, own_mark& mark, std::size_t& user_ids) {
  if (std::error_code error = truncate_file(held.target)) {
    // ERROR_USER_MAPPED_FILE (Windows): another program has the save mapped into memory, and the
    // truncation is refused before a byte is written. Anything else may be the disk's.
    if (classify(error) != failure_kind::held)
      throw original_in_backup(operation::write, error, files);
    // The save is as it was and its backup is its copy: the mark that this run made goes; one
    // that an earlier run made stays with what it marks.
    if (!mark.made())
      return left_as_it_was{operation::write, run_error::save_mapped, files.backup,
                            other_file::backup, files.mark};
    mark.take_back();
    return left_as_it_was{operation::write, run_error::save_mapped, files.backup};
  }
  std::uint64_t written = 0;
  bool as_compared = true;
  if (std::error_code error = write_pieces(held.target, source, written, as_compared, user_ids))
    throw original_in_backup(operation::write, error, files);
  // fsync before the mark goes and the next save is touched: otherwise a power cut could leave a
  // damaged save that the next run backs up as an original.
  if (std::error_code error = sync_file(held.target))
    throw original_in_backup(operation::write, error, files);
  bool maybe_in = false;
  // A backup that another program wrote to while it was written back: the save holds what it
  // held then, which is left, with the mark, as any save written into by another program.
  bool kept = as_compared && written_as_meant(held, source, written, files, maybe_in);
  // A wait that ran out let the other program in while the save was written, wherever its bytes
  // then went: no read-back can tell them from the rewrite's.
  if (kept && maybe_in)
    return left_as_it_was{step, run_error::lease_ran_out, files.backup, other_file::backup,
                          files.mark};
  if (!kept)
    return left_as_it_was{step, run_error::changed_while_written, files.backup, other_file::backup,
                          files.mark};
  return std::nullopt;
}

// The end of step 5: the mark goes while the held save still holds the run's lock (and its
// lease), so that no other run finds the mark of a save that is done, and only then is the save
// closed; where `left` says that another program changed the save meanwhile, the mark stays.
// The outcome, a rewrite's with the close's error: the save was written and flushed before it,
// and its mark is gone, so that it is done whatever the close says.
save_outcome end_write(held_save& held, own_mark& mark, const save_files& files, const stop& left,
                       std::size_t user_ids, std::vector<leftover_kept>& kept) {
  std::error_code error;
  if (left)
    mark.keep();  // empty, and staying: its close has nothing to lose
  else
    error = mark.remove();
  // ENOENT: the mark is gone already, as wanted. Any other failure leaves the mark, reported as a
  // file kept; the next run finishes the save from its backup again, to the same bytes.
  if (error && classify(error) != failure_kind::absent) kept.push_back({files.mark, error});
  return outcome_of(left, close_file(held.target), user_ids);
}

// Step 5 and its end, for the save and its mark.
save_outcome write_and_end(held_save& held, const write_source& source, const save_files& files,
                           direction way, own_mark& mark, std::vector<leftover_kept>& kept) {
  std::size_t user_ids = 0;
  stop left = write_content(held, source, files, changed_at(way), mark, user_ids);
  return end_write(held, mark, files, left, user_ids, kept);
}

// The finish
// ----------

// Whether the held save is known to be another file than the one that its mark was made for.
bool another_than_marked(const held_save& held) {
  file_identity now = identity_of(held.target);
  return held.recorded.how != file_identity::kind::unknown && now.how == held.recorded.how &&
         now != held.recorded;
}

// The finish (rewrite.h) of the held save, marked: towards the backup's rewrite, or for `way`
// undo towards the backup's own bytes; nullopt where the mark was another file's and is gone,
// and the save, read into buffers.save, goes on as one played on.
std::optional<save_outcome> finish_write(held_save& held, const save_files& files, direction way,
                                         std::vector<leftover_kept>& kept, save_buffers& buffers) {
  operation step = way == direction::undo ? operation::finish_undo : operation::finish_rewrite;
  // The backup is compared, and written back, in pieces: only the save is whole in memory.
  std::string& now = buffers.save;
  file input;
  file_status backup;
  bool absent = false;
  if (stop left = open_backup(files, held.before, step, input, backup, absent)) return *left;
  if (stop left = read_save(held.target, files, now, step, true)) return *left;
  backup_comparison compare(now, true);
  if (std::error_code error = compare_with_backup(input, compare))
    return left_as_it_was{step, error, files.backup, other_file::backup_path};
  if (!compare.unfinished()) {
    if (!another_than_marked(held))
      return left_as_it_was{step, run_error::changed_since_stopped, files.backup,
                            other_file::backup, files.mark};
    // The game saved again after the run stopped (it renames a new file over the save), or the
    // player put a file there: its original is itself, and the backup holds an older one.
    if (std::error_code error = remove_file(files.mark))
      return left_as_it_was{operation::remove, error, files.mark, other_file::mark};
    held.mark_outgrown = true;
    return std::nullopt;
  }
  // fsync the folder first: the run that made the mark may have stopped before its name reached
  // the disk.
  if (std::error_code error = sync_folder(files.save.parent_path()))
    throw original_in_backup(operation::flush, error, files);
  if (!still_as_it_was(held.target, held.before, files.save))
    return left_as_it_was{changed_at(way), run_error::save_changed, files.backup};
  own_mark mark(files.mark);
  return write_and_end(held, {now, way == direction::strip, &input, leaves_it_unfinished}, files,
                       way, mark, kept);
}

// The opening steps of both programs
// ----------------------------------

// Step 1 on the save of `files` into `held`, then the finish where it is marked, or step 2's read
// into buffers.save: an outcome where the program goes no further.
std::optional<save_outcome> open_steps(save_files& files, const std::vector<fs::path>& leftovers,
                                       std::vector<leftover_kept>& kept, save_buffers& buffers,
                                       direction way, held_save& held) {
  if (stop left = open_and_lock(files, held)) return *left;
  take_older_mark(files);
  if (stop left = find_mark_then_sweep(files, leftovers, held, kept)) return *left;
  if (held.marked) return finish_write(held, files, way, kept, buffers);
  if (stop left = read_save(held.target, files, buffers.save, operation::read, false)) return *left;
  return std::nullopt;
}

}  // namespace

save_outcome strip_user_id(fs::path save, const std::vector<fs::path>& leftovers,
                           std::vector<leftover_kept>& kept, save_buffers& buffers,
                           bool& mark_outgrown) {
  mark_outgrown = false;
  save_files files = files_of(save);
  if (files.backup.filename().native().size() > longest_name)
    return left_as_it_was{operation::back_up, run_error::backup_name_too_long, {}};
  held_save held;
  std::optional<save_outcome> ended =
      open_steps(files, leftovers, kept, buffers, direction::strip, held);  // 1, 2.
  mark_outgrown = held.mark_outgrown;
  if (ended) return *ended;
  const std::string& content = buffers.save;
  // A gzip or zlib stream hides its user IDs: backing it up and writing its own bytes back would
  // change nothing and report nothing, so leave it and say why.
  if (is_compressed_stream(content) && find_user_id(content, 0).empty())
    return left_as_it_was{operation::read, run_error::compressed, {}};
  if (std::optional<save_outcome> judged = judge_by_backup(content, held.before, files))
    return *judged;
  own_copy copy;
  own_mark mark;
  if (stop left = copy_save(held.target, held.before, files, copy)) return *left;             // 3.
  if (stop left = replace_backup(held.target, held.before, copy, files, mark)) return *left;  // 4.
  if (stop left = check_unchanged(held, files, mark, content.size(), changed_at(direction::strip)))
    return *left;
  return write_and_end(held, {content, true}, files, direction::strip, mark, kept);  // 5.
}

save_outcome undo_strip_user_id(fs::path save, const std::vector<fs::path>& leftovers,
                                std::vector<leftover_kept>& kept, save_buffers& buffers,
                                bool& mark_outgrown) {
  mark_outgrown = false;
  save_files files = files_of(save);
  // No backup can have a name that the folder doesn't take.
  if (files.backup.filename().native().size() > longest_name) return already_done{};
  // A save without a backup, and without a mark whose write would need one, is no save of a run's:
  // nothing to put back, whatever the save is (read-only, held by another program).
  take_older_mark(files);
  file_status backup_status;
  mark_state state = mark_state::absent;
  if (status_of(files.backup, backup_status) == std::errc::no_such_file_or_directory &&
      !mark_state_of(files.mark, mark_size, state) && state == mark_state::absent)
    return already_done{};
  held_save held;
  std::optional<save_outcome> ended =
      open_steps(files, leftovers, kept, buffers, direction::undo, held);
  mark_outgrown = held.mark_outgrown;
  if (ended) return *ended;
  const std::string& content = buffers.save;
  // The tool's change was never made, or the game wrote the IDs back since.
  if (!find_user_id(content, 0).empty()) return already_done{};
  // The backup is compared, and later put back, in pieces: only the save is whole in memory, as
  // in the run.
  file input;
  file_status backup;
  bool absent = false;
  if (stop left = open_backup(files, held.before, operation::undo, input, backup, absent))
    return absent ? save_outcome(already_done{}) : save_outcome(*left);
  backup_comparison compare(content, true);
  if (std::error_code error = compare_with_backup(input, compare))
    return left_as_it_was{operation::undo, error, files.backup, other_file::backup_path};
  if (compare.itself.same()) return already_done{};
  // A backup without user IDs puts none back: the save needs nothing, whatever the game wrote
  // into it since. The comparison stopped where the save differs: the rest of the backup is
  // looked through for a user ID.
  if (compare.backup_user_ids == 0) {
    std::error_code error;
    if (!compare.rewrite.same()) error = compare_with_backup(input, compare, true);
    if (error) return left_as_it_was{operation::undo, error, files.backup, other_file::backup_path};
    if (compare.backup_user_ids == 0) return already_done{};
  }
  if (!compare.rewrite.same())
    return left_as_it_was{operation::undo, run_error::not_the_rewrite, files.backup};
  own_mark mark;
  file none;
  if (stop left = make_mark(held.target, files, mark, none)) return *left;
  if (stop left = check_unchanged(held, files, mark, content.size(), changed_at(direction::undo)))
    return *left;
  return write_and_end(held, {content, false, &input, rewrites_to_it}, files, direction::undo, mark,
                       kept);
}
