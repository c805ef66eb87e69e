// A failure at each step of handling a save, made by the seam of the program's test build
// (fault_seam.h) under Wine: the save's original bytes always survive, in the save or in its
// backup, the message names that file, and a plain run after it finishes the save.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "fault_shim.h"
#include "fault_table.h"
#include "find_save_files.h"
#include "own_files.h"
#include "test_support.h"
#include "vocabulary.h"

namespace {

const fault_case fault_cases[] = {
    {fault_point::open, 2, "strip-user-ids: open for writing, save left as it was: ", holder::save,
     false, false},
    {fault_point::read, 1, "strip-user-ids: read: ", holder::save, false, false},
    {fault_point::copy, 1, "strip-user-ids: back up: ", holder::save, false, false},
    {fault_point::copy_flush, 1, "strip-user-ids: flush: ", holder::save, false, false},
    {fault_point::rename, 1, "strip-user-ids: replace backup: ", holder::save, false, false},
    {fault_point::rename_mark, 1, "strip-user-ids: mark: ", holder::save, true, false},
    {fault_point::rename_flush_folder, 1, "strip-user-ids: flush: ", holder::save, true, true},
    {fault_point::write_truncate, 1, "strip-user-ids: write: ", holder::backup, true, true},
    {fault_point::write_final, 1, "strip-user-ids: write: ", holder::backup, true, true},
    {fault_point::write_flush, 1, "strip-user-ids: write: ", holder::backup, true, true},
    {fault_point::write_close, 1, "strip-user-ids: write: ", holder::backup, true, false},
};

fs::path backup_of(fs::path save) { return save += L".bak"; }

// A run of the test build over the profile in `temp`, failing at `point`.
program_run run_failing(const temp_folder& temp, fault_point point) {
  return run_program({{"USERPROFILE", (temp.path() / "profile").native()},
                      {"STRIP_USER_IDS_FAULT", native(name_of(point))}},
                     temp.path(), {}, faults_program_path());
}

program_run plain_run_on(const temp_folder& temp) {
  return run_program({{"USERPROFILE", (temp.path() / "profile").native()}}, temp.path());
}

// Two saves in `saves`, in the order the walk lists them: the first is the one a fault meets.
std::vector<fs::path> two_saves(const fs::path& saves) {
  write_bytes(saves / "A_1" / "A_1", "x");
  write_bytes(saves / "B_2" / "B_2", "x");
  return find_save_files(saves);
}

class FailurePoint : public testing::TestWithParam<fault_case> {};

TEST_P(FailurePoint, KeepsTheOriginalAndTheNextRunFinishesTheSave) {
  const fault_case& c = GetParam();
  temp_folder temp;
  fs::path saves = saves_of(temp.path() / "profile");
  std::vector<fs::path> order = two_saves(saves);
  ASSERT_EQ(order.size(), 2u);
  fs::path save = order[0], other = order[1], backup = backup_of(save);
  std::string original = original_save();
  write_bytes(save, original);
  write_bytes(other, "<userID>2</userID>");
  write_bytes(backup, "an older backup");

  program_run result = run_failing(temp, c.point);
  expect_the_original_kept(c, result, saves, save, other, original);
  expect_the_next_run_to_finish(plain_run_on(temp), save, other, original);
}

INSTANTIATE_TEST_SUITE_P(Steps, FailurePoint, testing::ValuesIn(fault_cases), case_name());

TEST(FailurePoint, RenameFallsBackWhereTheSystemHasNoPosixSemantics) {
  temp_folder temp;
  fs::path save = saves_of(temp.path() / "profile") / "A_1" / "A_1";
  write_bytes(save, original_save());
  write_bytes(backup_of(save), "an older backup");
  program_run result = run_failing(temp, fault_point::rename_plain);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_bytes(save), stripped(original_save()));
  EXPECT_EQ(read_bytes(backup_of(save)), original_save());
}

TEST(FailurePoint, BackupThatAnotherProgramLockedIsOneSavesTrouble) {
  // A marked save must be finished from its backup, which another program has locked: the read
  // fails with ERROR_LOCK_VIOLATION, and the run goes on with the next save.
  temp_folder temp;
  fs::path saves = saves_of(temp.path() / "profile");
  std::vector<fs::path> order = two_saves(saves);
  ASSERT_EQ(order.size(), 2u);
  fs::path save = order[0], other = order[1];
  write_bytes(save, stripped(original_save()).substr(0, 1000));
  write_bytes(backup_of(save), original_save());
  write_bytes(mark_path_of(save), "");
  write_bytes(other, "<userID>2</userID>");
  program_run result = run_failing(temp, fault_point::read_backup_locked);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err.rfind("strip-user-ids: finish rewrite, save left as it was: ", 0), 0u)
      << result.err;
  EXPECT_TRUE(
      result.err.ends_with("'" + utf8(save) + "'; its backup: '" + utf8(backup_of(save)) + "'\n"))
      << result.err;
  EXPECT_EQ(read_bytes(save), stripped(original_save()).substr(0, 1000));
  EXPECT_TRUE(fs::exists(mark_path_of(save)));
  EXPECT_EQ(read_bytes(other), "<userID />");
  EXPECT_EQ(plain_run_on(temp).status, 0);
  EXPECT_EQ(read_bytes(save), stripped(original_save()));
}

}  // namespace
