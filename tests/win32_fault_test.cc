// A failure at each step of handling a save, and of its undo, made by the seam of the programs'
// test build (fault_seam.h) under Wine, which fails the system's call itself: the save's original
// bytes always survive, in the save or in its backup, the message names that file, and a plain
// run (or undo) after it finishes the save. The seam's trace shows the order of the calls.

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>

#include "fault_shim.h"
#include "fault_table.h"
#include "find_save_files.h"
#include "messages.h"
#include "own_files.h"
#include "test_support.h"
#include "vocabulary.h"

namespace {

const fault_case fault_cases[] = {
    {fault_point::open_for_writing, 2,
     "strip-user-ids: open for writing, save left as it was: ", holder::save, false, false},
    {fault_point::read, 1, "strip-user-ids: read: ", holder::save, false, false},
    {fault_point::copy_file, 1, "strip-user-ids: back up: ", holder::save, false, false},
    {fault_point::copy_file_attributes, 1, "strip-user-ids: back up: ", holder::save, false, false},
    {fault_point::copy_file_flush, 1, "strip-user-ids: flush: ", holder::save, false, false},
    {fault_point::replace_backup, 1, "strip-user-ids: replace backup: ", holder::save, false,
     false},
    // Refused as where another program holds the backup open: that save's trouble alone.
    {fault_point::replace_backup_posix_denied, 2,
     "strip-user-ids: replace backup, save left as it was: ", holder::save, false, false},
    {fault_point::replace_backup_mark, 1, "strip-user-ids: mark: ", holder::save, true, false},
    {fault_point::replace_backup_flush_folder, 1, "strip-user-ids: flush: ", holder::save, true,
     true},
    {fault_point::replace_backup_flush_mark, 1, "strip-user-ids: flush: ", holder::save, true,
     true},
    {fault_point::write_truncate, 1, "strip-user-ids: write: ", holder::backup, true, true},
    {fault_point::write_middle, 1, "strip-user-ids: write: ", holder::backup, true, true},
    {fault_point::write_final, 1, "strip-user-ids: write: ", holder::backup, true, true},
    {fault_point::write_flush, 1, "strip-user-ids: write: ", holder::backup, true, true},
    {fault_point::write_close, 2, "strip-user-ids: close, save done: ", holder::backup, true,
     false},
};

fs::path backup_of(fs::path save) { return save += L".bak"; }

// A run of the test build of `program` over the profile in `temp`, failing at `point`.
program_run run_failing(const temp_folder& temp, fault_point point,
                        const fs::path& program = faults_program_path()) {
  return run_program({{"USERPROFILE", (temp.path() / "profile").native()},
                      {"STRIP_USER_IDS_FAULT", native(name_of(point))}},
                     temp.path(), {}, program);
}

program_run plain_run_on(const temp_folder& temp, const fs::path& program = program_path()) {
  return run_program({{"USERPROFILE", (temp.path() / "profile").native()}}, temp.path(), {},
                     program);
}

// A profile with two saves, in the order the walk lists them: `save`, the one a fault meets,
// holds `original`; `other` holds "<userID>2</userID>".
struct two_saves {
  temp_folder temp;
  fs::path saves = saves_of(temp.path() / "profile");
  fs::path save, other;
  std::string original = original_save();

  two_saves() {
    write_bytes(saves / "A_1" / "A_1", "x");
    write_bytes(saves / "B_2" / "B_2", "x");
    std::vector<fs::path> order = find_save_files(saves).saves;
    EXPECT_EQ(order.size(), 2u);
    order.resize(2, saves / "missing");
    save = order[0];
    other = order[1];
    write_bytes(save, original);
    write_bytes(other, "<userID>2</userID>");
  }
};

class FailurePoint : public testing::TestWithParam<fault_case> {};

TEST_P(FailurePoint, KeepsTheOriginalAndTheNextRunFinishesTheSave) {
  const fault_case& c = GetParam();
  two_saves t;
  write_bytes(backup_of(t.save), "an older backup");
  program_run result = run_failing(t.temp, c.point);
  expect_the_original_kept(c, result, t.saves, t.save, t.other, t.original);
  expect_the_next_run_to_finish(plain_run_on(t.temp), t.save, t.other, t.original);
}

INSTANTIATE_TEST_SUITE_P(Steps, FailurePoint, testing::ValuesIn(fault_cases), case_name());

// A file of the program's own that can't be removed: the mark once the save is written, or a copy
// that a stopped run left, whose open or removal fails. It is named ("remove: …"), the run says
// status 2, the save is done all the same, and the next run removes the file, changing nothing
// else.
struct removal_case {
  const char* name;
  fault_point point;
  bool mark;     // the mark, or a stopped run's copy
  DWORD reason;  // the error that the seam gives, which the line says
};

void PrintTo(const removal_case& c, std::ostream* out) { *out << c.name; }

const removal_case removal_cases[] = {
    {"mark", fault_point::write_remove_mark, true, ERROR_IO_DEVICE},
    {"copy_left_by_a_stopped_run_at_its_open", fault_point::remove, false, ERROR_ACCESS_DENIED},
    {"copy_left_by_a_stopped_run_at_its_removal", fault_point::remove_delete, false,
     ERROR_IO_DEVICE},
};

class RemovalFails : public testing::TestWithParam<removal_case> {};

TEST_P(RemovalFails, IsNamedAndTheNextRunRemovesIt) {
  const removal_case& c = GetParam();
  two_saves t;
  fs::path kept = c.mark ? mark_path_of(t.save) : fs::path(t.save) += L".strip-user-ids-99.bak.bak";
  if (!c.mark) write_bytes(kept, t.original.substr(0, 100));
  program_run result = run_failing(t.temp, c.point);
  EXPECT_EQ(result.status, 2) << result.err;
  std::string reason =
      utf8(fs::path(error_text({static_cast<int>(c.reason), std::system_category()})));
  EXPECT_EQ(result.err, "strip-user-ids: remove: " + reason + ": " + shown(kept) + "\n");
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_EQ(read_bytes(t.save), stripped(t.original));
  EXPECT_EQ(read_bytes(backup_of(t.save)), t.original);
  EXPECT_EQ(read_bytes(t.other), "<userID />");

  program_run next = plain_run_on(t.temp);
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err, "");
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_EQ(read_bytes(t.save), stripped(t.original));
  EXPECT_EQ(read_bytes(backup_of(t.save)), t.original);
}

INSTANTIATE_TEST_SUITE_P(Files, RemovalFails, testing::ValuesIn(removal_cases), case_name());

TEST(FailurePoint, RenameFallsBackWhereTheSystemHasNoPosixSemantics) {
  temp_folder temp;
  fs::path save = saves_of(temp.path() / "profile") / "A_1" / "A_1";
  write_save_and_backup(save, original_save(), "an older backup");
  program_run result = run_failing(temp, fault_point::replace_backup_plain);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_bytes(save), stripped(original_save()));
  EXPECT_EQ(read_bytes(backup_of(save)), original_save());
}

TEST(FailurePoint, BackupThatAnotherProgramLockedIsOneSavesTrouble) {
  // A marked save must be finished from its backup, which another program has locked: the read
  // fails with ERROR_LOCK_VIOLATION, and the run goes on with the next save.
  two_saves t;
  const fs::path& save = t.save;
  write_save_and_backup(save, stripped(original_save()).substr(0, 1000), original_save());
  write_bytes(mark_path_of(save), "");
  program_run result = run_failing(t.temp, fault_point::read_backup_locked);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err.rfind("strip-user-ids: finish rewrite, save left as it was: ", 0), 0u)
      << result.err;
  EXPECT_TRUE(result.err.ends_with(shown(save) + "; its backup: " + shown(backup_of(save)) + "\n"))
      << result.err;
  EXPECT_EQ(read_bytes(save), stripped(original_save()).substr(0, 1000));
  EXPECT_TRUE(fs::exists(mark_path_of(save)));
  EXPECT_EQ(read_bytes(t.other), "<userID />");
  EXPECT_EQ(plain_run_on(t.temp).status, 0);
  EXPECT_EQ(read_bytes(save), stripped(original_save()));
}

const undo_fault_case undo_fault_cases[] = {
    {fault_point::open_for_writing, 2,
     "strip-user-ids-undo: open for writing, save left as it was: ", undo_left::rewrite, false},
    {fault_point::read, 1, "strip-user-ids-undo: read: ", undo_left::rewrite, false},
    {fault_point::read_backup, 2,
     "strip-user-ids-undo: undo, save left as it was: ", undo_left::rewrite, false},
    {fault_point::replace_backup_mark, 1, "strip-user-ids-undo: mark: ", undo_left::rewrite, false},
    {fault_point::replace_backup_flush_mark, 1, "strip-user-ids-undo: flush: ", undo_left::rewrite,
     true},
    {fault_point::write_truncate, 1, "strip-user-ids-undo: write: ", undo_left::part, true},
    {fault_point::write_middle, 1, "strip-user-ids-undo: write: ", undo_left::part, true},
    {fault_point::write_final, 1, "strip-user-ids-undo: write: ", undo_left::part, true},
    {fault_point::write_flush, 1, "strip-user-ids-undo: write: ", undo_left::original, true},
    {fault_point::write_close, 2, "strip-user-ids-undo: close, save done: ", undo_left::original,
     false},
};

class UndoFailurePoint : public testing::TestWithParam<undo_fault_case> {};

TEST_P(UndoFailurePoint, KeepsTheOriginalAndTheNextUndoFinishesTheSave) {
  const undo_fault_case& c = GetParam();
  two_saves t;
  ASSERT_EQ(plain_run_on(t.temp).status, 0);
  program_run result = run_failing(t.temp, c.point, undo_faults_program_path());
  expect_the_backup_kept(c, result, t.saves, t.save, t.other, t.original);
  expect_the_next_undo_to_finish(plain_run_on(t.temp, undo_program_path()), t.save, t.other,
                                 t.original);
}

INSTANTIATE_TEST_SUITE_P(Steps, UndoFailurePoint, testing::ValuesIn(undo_fault_cases), case_name());

// The folder's lock refused: by the system, or because another user's run holds it.
struct lock_case {
  fault_point point;
  std::string reason;  // the start of the message's reason
};

std::string row_name(const lock_case& c) { return name_of(c.point); }
void PrintTo(const lock_case& c, std::ostream* out) { *out << row_name(c); }

const lock_case lock_cases[] = {
    {fault_point::lock, ""},
    {fault_point::lock_other_user, "another run of strip-user-ids is working on this folder"},
};

class LockFailure : public testing::TestWithParam<lock_case> {};

TEST_P(LockFailure, EndsTheRunBeforeAnySaveIsTouched) {
  temp_folder temp;
  fs::path saves = saves_of(temp.path() / "profile");
  write_bytes(saves / "A_1" / "A_1", "<userID>1</userID>");
  program_run result = run_failing(temp, GetParam().point);
  EXPECT_EQ(result.status, 1);
  std::string start = "strip-user-ids: lock: " + GetParam().reason;
  EXPECT_EQ(result.err.rfind(start, 0), 0u) << result.err;
  EXPECT_TRUE(result.err.ends_with(": " + shown(saves) + "\n")) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(read_bytes(saves / "A_1" / "A_1"), "<userID>1</userID>");
  EXPECT_FALSE(fs::exists(backup_of(saves / "A_1" / "A_1")));
}

INSTANTIATE_TEST_SUITE_P(Refused, LockFailure, testing::ValuesIn(lock_cases), case_name());

// How the copy replaces the backup: as the system makes it (under Wine, which has no POSIX
// semantics, by the plain rename after the first is refused), or by the rename with POSIX
// semantics, as Windows 10 and 11 make it.
struct rename_case {
  std::optional<fault_point> fault;
};

std::string row_name(const rename_case& c) { return c.fault ? name_of(*c.fault) : "system"; }
void PrintTo(const rename_case& c, std::ostream* out) { *out << row_name(c); }

const rename_case rename_cases[] = {{std::nullopt}, {fault_point::replace_backup_posix}};

class Durability : public testing::TestWithParam<rename_case> {};

TEST_P(Durability, EachFileIsFlushedBeforeTheNextStep) {
  temp_folder temp;
  fs::path save = saves_of(temp.path() / "profile") / "A_1" / "A_1";
  write_save_and_backup(save, original_save(), "an older backup");
  environment_changes changes = {{"USERPROFILE", (temp.path() / "profile").native()},
                                 {"STRIP_USER_IDS_TRACE", (temp.path() / "trace").native()}};
  if (GetParam().fault)
    changes.push_back({"STRIP_USER_IDS_FAULT", native(name_of(*GetParam().fault))});
  program_run result = run_program(changes, temp.path(), {}, faults_program_path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_bytes(save), stripped(original_save()));
  EXPECT_EQ(read_bytes(backup_of(save)), original_save());
  EXPECT_FALSE(fs::exists(mark_path_of(save)));
  call_trace trace = trace_in(temp.path() / "trace");
  std::string seen = trace.seen();
  // The copy reaches the disk before it replaces the backup; the backup's new name and the mark
  // reach it before the save is emptied; the save is on the disk before its mark is removed, and
  // the mark gone before the save is let go.
  EXPECT_GE(trace.last("write copy"), 0) << seen;
  EXPECT_LT(trace.last("write copy"), trace.first("flush copy")) << seen;
  EXPECT_LT(trace.first("flush copy"), trace.first("rename_posix copy")) << seen;
  long renamed = std::max(trace.last("rename_posix copy"), trace.last("rename copy"));
  EXPECT_LT(renamed, trace.first("open mark")) << seen;
  EXPECT_LT(trace.first("open mark"), trace.first("flush renamed")) << seen;
  EXPECT_LT(trace.first("open mark"), trace.first("flush mark")) << seen;
  EXPECT_LT(trace.first("flush renamed"), trace.first("truncate save")) << seen;
  EXPECT_LT(trace.first("flush mark"), trace.first("truncate save")) << seen;
  EXPECT_LT(trace.first("truncate save"), trace.first("write save")) << seen;
  EXPECT_LT(trace.last("write save"), trace.first("flush save")) << seen;
  EXPECT_LT(trace.first("flush save"), trace.first("delete mark")) << seen;
  EXPECT_LT(trace.first("delete mark"), trace.first("close save")) << seen;
  EXPECT_LT(trace.first("close save"), static_cast<long>(trace.calls.size())) << seen;
  // Where the rename with POSIX semantics is made, it is the only one.
  if (GetParam().fault) {
    EXPECT_EQ(std::count_if(trace.calls.begin(), trace.calls.end(),
                            [](const std::string& call) { return call.starts_with("rename"); }),
              1)
        << seen;
  }
}

INSTANTIATE_TEST_SUITE_P(Renames, Durability, testing::ValuesIn(rename_cases), case_name());

}  // namespace
