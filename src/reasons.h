// What a failure means to the run: the one table that decides, for each call of the protocol and
// each reason it fails with, whether the save is left as it was (and with which words), a file of
// the program's own is kept and the run goes on, or the run ends.
//
// One file's trouble, on every platform, leaves its save and the run goes on (status 2): what
// stands at the backup path and won't be replaced (a folder, found before anything is copied; a
// read-only file), a folder that refuses a new file or a rename (is_refused_by_folder: EACCES,
// EPERM, EROFS, ENAMETOOLONG; ERROR_ACCESS_DENIED, ERROR_FILENAME_EXCED_RANGE,
// ERROR_WRITE_PROTECT), a folder at the backup path met by the rename all the same (EISDIR), and
// another program's hold on the save or the backup (is_held_by_other: a lease, a lock, ETXTBSY;
// ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_USER_MAPPED_FILE), at any step.
// What may be the disk's ends the run (status 1), on every platform: anything else while the save
// is read, copied, renamed, marked or written (ENOSPC, EIO; ERROR_DISK_FULL, ERROR_IO_DEVICE), and
// any failed flush, since what was written may not be on the disk.
#pragma once

#include <cstddef>
#include <system_error>

#include "vocabulary.h"

// The calls whose failures the table judges, by what they do in the protocol (rewrite.h).
enum class call {
  lock_folder,     // the saves folder's lock, before the walk
  check_backup,    // the backup path found to be the save's own, another save's, too long
  open_save,       // step 1: the save opened for writing, and its status taken
  lock_save,       // step 1: the save's lock
  look_at_mark,    // step 1: what is at the mark's path
  remove_copy,     // step 1: an unfinished copy that a stopped run left
  read_save,       // step 2, and the finish: the save read whole
  open_backup,     // the backup opened for reading, and its status taken
  read_backup,     // the backup read, to be compared with the save
  create_copy,     // step 3: the new copy created beside the save
  copy_save,       // step 3: the bytes and attributes copied, and flushed
  check_save,      // the save found changed, or not what the step can take from its backup
  replace_backup,  // step 4: the copy renamed over the backup path
  create_mark,     // step 4, and the undo's own: the mark created
  flush_names,     // step 4, and the finish: the folder's names flushed
  write_save,      // step 5: the save emptied, written and flushed, and closed
  remove_mark,     // the end of step 5: the mark removed
};

// What a failure is, as the table tells failures apart; classify() gives it.
enum class failure_kind {
  any,         // whatever else: the disk, the system, or one of the program's own reasons
  held,        // std::errc::device_or_resource_busy: another program holds the file
  leased,      // std::errc::operation_would_block: another run's lease on it
  not_a_file,  // a link or a folder where a file was opened, links not followed
  absent,      // nothing at the name
  refused,     // the folder refuses a new name (is_refused_by_folder)
};

// What the run does.
enum class verdict {
  leave_save,  // the save is left as it was, and the run goes on with the next
  keep_file,   // a file of the program's own stays where it is, and the run goes on
  ignore,      // nothing to say: the failure is what the step wanted
  end_run,     // the run ends: the failure may be the disk's
};

// What the run does, and in which words (none: the error's own).
struct ruling {
  verdict then;
  run_error words = run_error{};
};

// One call's row: the failures told apart, in order, each with its ruling; any other failure is
// ruled `otherwise`, in its own words.
struct judgement {
  struct told_apart {
    failure_kind kind = failure_kind::any;  // any: the end of the list
    ruling then;
  };
  call during;
  verdict otherwise;
  told_apart cases[3] = {};
};

namespace judgement_table {
using enum failure_kind;
using enum verdict;
using enum run_error;

// The table, one row for each call in the order of `call`.
inline constexpr judgement rows[] = {
    {call::lock_folder, end_run, {{held, {end_run, another_run}}}},
    {call::check_backup, leave_save},
    // Step 1: a save that can't be opened, locked or told from its mark is one save's trouble.
    {call::open_save,
     leave_save,
     {{held, {leave_save, save_held}}, {leased, {leave_save, save_worked_on}}}},
    {call::lock_save, leave_save, {{held, {leave_save, save_in_use}}}},
    {call::look_at_mark, leave_save},
    {call::remove_copy, keep_file},
    // Another program's lock on the save, in the way of its read (Windows).
    {call::read_save, end_run, {{held, {leave_save, save_in_use}}}},
    // A backup that can't be read leaves its save: nothing is written from or over it unread.
    {call::open_backup,
     leave_save,
     {{not_a_file, {leave_save, backup_not_a_file}},
      {held, {leave_save, backup_in_use}},
      {leased, {leave_save, backup_in_use}}}},
    {call::read_backup, leave_save},
    // Step 3: a folder that refuses the copy is one save's trouble; anything else may be the disk.
    {call::create_copy, end_run, {{refused, {leave_save}}}},
    // A copy not as long as the save, of a save that didn't change, is the disk's; another
    // program's lock in the way of the save's read is not.
    {call::copy_save, end_run, {{held, {leave_save, save_in_use}}}},
    {call::check_save, leave_save},
    {call::replace_backup,
     end_run,
     {{held, {leave_save, backup_in_use}},
      {refused, {leave_save}},
      {not_a_file, {leave_save, backup_is_a_folder}}}},
    {call::create_mark, end_run, {{refused, {leave_save}}}},
    {call::flush_names, end_run},
    // Only the save's emptying meets another program's hold: a mapping into memory (Windows),
    // which refuses it before anything is written. Anything else, or later, may be the disk's.
    {call::write_save, end_run, {{held, {leave_save, save_mapped}}}},
    // A mark already gone is what its removal wanted; one that stays is finished again, to the
    // same bytes, by the next run.
    {call::remove_mark, keep_file, {{absent, {ignore}}}},
};

}  // namespace judgement_table

inline constexpr const auto& judgements = judgement_table::rows;
static_assert(in_order(judgements, &judgement::during, call::lock_folder, call::remove_mark));

// What the table says of `kind` during `during`.
constexpr ruling ruling_of(call during, failure_kind kind) {
  const judgement& row = judgements[static_cast<std::size_t>(during)];
  for (const judgement::told_apart& told : row.cases)
    if (told.kind != failure_kind::any && told.kind == kind) return told.then;
  return {row.otherwise};
}

// Whether `during` has the same verdict, `then`, whatever the failure: for the call sites that
// need no words from the table, so that the table and they can't part.
constexpr bool always(call during, verdict then) {
  const judgement& row = judgements[static_cast<std::size_t>(during)];
  for (const judgement::told_apart& told : row.cases)
    if (told.kind != failure_kind::any && told.then.then != then) return false;
  return row.otherwise == then;
}

failure_kind classify(std::error_code error);

// What the failure `error` of `during` means: the verdict, and the words of its message.
struct judged {
  verdict then;
  std::error_code why;
};
judged judge(call during, std::error_code error);
