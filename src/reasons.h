// What a failure means to the run: the one table that decides, for each call of the protocol and
// each reason it fails with, whether the save is left as it was (and with which words), a file of
// the program's own is kept and the run goes on, or the run ends.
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
  held,        // std::errc::device_or_resource_busy: another program holds the file
  leased,      // std::errc::operation_would_block: another run's lease on it
  not_a_file,  // a link or a folder where a file was opened, links not followed
  absent,      // nothing at the name
  refused,     // the folder refuses a new name (is_refused_by_folder)
  any,         // whatever else: the disk, the system, or one of the program's own reasons
};

// What the run does.
enum class verdict {
  leave_save,  // the save is left as it was, and the run goes on with the next
  keep_file,   // a file of the program's own stays where it is, and the run goes on
  ignore,      // nothing to say: the failure is what the step wanted
  end_run,     // the run ends: the failure may be the disk's
};

// One row of the table: `during` failing with `kind` means `then`, said in the words of `words`
// (none: the error's own words).
struct judgement {
  call during;
  failure_kind kind;
  verdict then;
  run_error words = run_error{};
};

// The table: for each call, its kinds in the order they are told apart, ending in
// failure_kind::any.
inline constexpr judgement judgements[] = {
    {call::lock_folder, failure_kind::held, verdict::end_run, run_error::another_run},
    {call::lock_folder, failure_kind::any, verdict::end_run},
    {call::check_backup, failure_kind::any, verdict::leave_save},
    // Step 1: a save that can't be opened, locked or told from its mark is one save's trouble.
    {call::open_save, failure_kind::held, verdict::leave_save, run_error::save_held},
    {call::open_save, failure_kind::leased, verdict::leave_save, run_error::save_worked_on},
    {call::open_save, failure_kind::any, verdict::leave_save},
    {call::lock_save, failure_kind::held, verdict::leave_save, run_error::save_in_use},
    {call::lock_save, failure_kind::any, verdict::leave_save},
    {call::look_at_mark, failure_kind::any, verdict::leave_save},
    {call::remove_copy, failure_kind::any, verdict::keep_file},
    {call::read_save, failure_kind::any, verdict::end_run},
    // A backup that can't be read leaves its save: nothing is written from or over it unread.
    {call::open_backup, failure_kind::not_a_file, verdict::leave_save,
     run_error::backup_not_a_file},
    {call::open_backup, failure_kind::held, verdict::leave_save, run_error::backup_in_use},
    {call::open_backup, failure_kind::leased, verdict::leave_save, run_error::backup_in_use},
    {call::open_backup, failure_kind::any, verdict::leave_save},
    {call::read_backup, failure_kind::any, verdict::leave_save},
    // Step 3: a folder that refuses the copy is one save's trouble; anything else may be the disk.
    {call::create_copy, failure_kind::refused, verdict::leave_save},
    {call::create_copy, failure_kind::any, verdict::end_run},
    // A copy not as long as the save, of a save that didn't change, is the disk's.
    {call::copy_save, failure_kind::any, verdict::end_run},
    {call::check_save, failure_kind::any, verdict::leave_save},
    {call::replace_backup, failure_kind::held, verdict::leave_save, run_error::backup_in_use},
    {call::replace_backup, failure_kind::refused, verdict::leave_save},
    {call::replace_backup, failure_kind::any, verdict::end_run},
    {call::create_mark, failure_kind::refused, verdict::leave_save},
    {call::create_mark, failure_kind::any, verdict::end_run},
    {call::flush_names, failure_kind::any, verdict::end_run},
    {call::write_save, failure_kind::any, verdict::end_run},
    // A mark already gone is what its removal wanted; one that stays is finished again, to the
    // same bytes, by the next run.
    {call::remove_mark, failure_kind::absent, verdict::ignore},
    {call::remove_mark, failure_kind::any, verdict::keep_file},
};

// The row that judges `kind` during `during`.
constexpr const judgement& judgement_of(call during, failure_kind kind) {
  for (const judgement& row : judgements)
    if (row.during == during && (row.kind == kind || row.kind == failure_kind::any)) return row;
  return judgements[0];  // never: every call ends in failure_kind::any (checked below)
}

// Whether `during` has the same verdict, `then`, whatever the failure: for the call sites that
// need no words from the table, so that the table and they can't part.
constexpr bool always(call during, verdict then) {
  for (const judgement& row : judgements)
    if (row.during == during && row.then != then) return false;
  return true;
}

// Whether every call has its rows together, the last for failure_kind::any.
constexpr bool each_call_ends_in_any() {
  constexpr std::size_t count = std::size(judgements);
  for (std::size_t i = 0; i < count; ++i) {
    bool last = i + 1 == count || judgements[i + 1].during != judgements[i].during;
    if (last != (judgements[i].kind == failure_kind::any)) return false;
  }
  return true;
}
static_assert(each_call_ends_in_any());

failure_kind classify(std::error_code error);

// What the failure `error` of `during` means: the verdict, and the words of its message.
struct judged {
  verdict then;
  std::error_code why;
};
judged judge(call during, std::error_code error);
