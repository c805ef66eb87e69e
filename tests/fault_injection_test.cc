// A failure at each step of handling a save, injected into the built program by a preloaded shim
// (fault_shim.cc), and the program held at a step while the test acts: the save's original bytes
// always survive, in the save or in its backup, and the message names that file.

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "fault_shim.h"
#include "fault_table.h"
#include "find_save_files.h"
#include "outcome.h"
#include "own_files.h"
#include "run_failure.h"
#include "test_support.h"
#include "vocabulary.h"

extern char** environ;

namespace {

const fault_case fault_cases[] = {
    {fault_point::open_for_writing, 2,
     "strip-user-ids: open for writing, save left as it was: Permission denied: ", holder::save,
     false, false},
    {fault_point::copy_file, 1, "strip-user-ids: back up: No space left on device: ", holder::save,
     false, false},
    {fault_point::copy_file_attributes, 1,
     "strip-user-ids: back up: Input/output error: ", holder::save, false, false},
    {fault_point::copy_file_flush, 1, "strip-user-ids: flush: Input/output error: ", holder::save,
     false, false},
    {fault_point::replace_backup, 1,
     "strip-user-ids: replace backup: Input/output error: ", holder::save, false, false},
    {fault_point::replace_backup_mark, 1,
     "strip-user-ids: mark: No space left on device: ", holder::save, true, false},
    {fault_point::replace_backup_flush_folder, 1,
     "strip-user-ids: flush: Input/output error: ", holder::save, true, true},
    {fault_point::read, 1, "strip-user-ids: read: Input/output error: ", holder::save, false,
     false},
    {fault_point::write_truncate, 1, "strip-user-ids: write: Input/output error: ", holder::backup,
     true, true},
    {fault_point::write_middle, 1,
     "strip-user-ids: write: No space left on device: ", holder::backup, true, true},
    {fault_point::write_final, 1, "strip-user-ids: write: Input/output error: ", holder::backup,
     true, true},
    {fault_point::write_flush, 1, "strip-user-ids: write: Input/output error: ", holder::backup,
     true, true},
    // The save is on the disk by then, and its mark already gone: it is done, and the run goes on.
    {fault_point::write_close, 2,
     "strip-user-ids: close, save done: Input/output error: ", holder::backup, true, false},
};

// The environment of a run over `config`/StardewValley/Saves with the shim preloaded, failing at
// `fault` when there is one.
environment_changes shim_environment(const fs::path& config,
                                     std::optional<fault_point> fault = std::nullopt) {
  environment_changes changes = config_environment(config);
  changes.insert(changes.end(),
                 {{"LD_PRELOAD", FAULT_SHIM}, {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
  if (fault) changes.push_back({"STRIP_USER_IDS_FAULT", native(name_of(*fault))});
  return changes;
}

class FailurePoint : public testing::TestWithParam<fault_case> {};

TEST_P(FailurePoint, KeepsTheOriginalAndTheNextRunFinishesTheSave) {
  const fault_case& c = GetParam();
  temp_folder temp;
  fs::path saves = saves_in_config(temp.path());
  fs::path first = saves / "A_1" / "A_1", second = saves / "B_2" / "B_2";
  std::string original = original_save();
  write_bytes(first, original);
  write_bytes(second, "<userID>2</userID>");
  // The save that the walk lists first meets the fault.
  std::vector<fs::path> order = find_save_files(saves).saves;
  ASSERT_EQ(order.size(), 2u);
  fs::path save = order[0], other = order[1];
  write_bytes(save, original);
  write_bytes(other, "<userID>2</userID>");
  fs::path backup = fs::path(save) += ".bak";
  write_bytes(backup, "an older backup");

  program_run result = run_program(shim_environment(temp.path(), c.point), temp.path());
  expect_the_original_kept(c, result, saves, save, other, original);
  if (c.original_in == holder::backup) {
    std::string mark = c.marked ? "; the mark stays: '" + mark_path_of(save).string() + "'" : "";
    EXPECT_TRUE(result.err.ends_with("'" + save.string() + "'; its original is in '" +
                                     backup.string() + "'" + mark + "\n"))
        << result.err;
  }

  // The player runs the tool again: whatever the fault left, the save comes out rewritten from
  // its original, and the original stays in its backup.
  expect_the_next_run_to_finish(plain_run(temp.path(), temp.path()), save, other, original);
}

INSTANTIATE_TEST_SUITE_P(Steps, FailurePoint, testing::ValuesIn(fault_cases), case_name());

const undo_fault_case undo_fault_cases[] = {
    {fault_point::open_for_writing, 2,
     "strip-user-ids-undo: open for writing, save left as it was: Permission denied: ",
     undo_left::rewrite, false},
    {fault_point::read, 1, "strip-user-ids-undo: read: Input/output error: ", undo_left::rewrite,
     false},
    {fault_point::read_backup, 2,
     "strip-user-ids-undo: undo, save left as it was: Input/output error: ", undo_left::rewrite,
     false},
    {fault_point::replace_backup_mark, 1,
     "strip-user-ids-undo: mark: No space left on device: ", undo_left::rewrite, false},
    {fault_point::replace_backup_flush_folder, 1,
     "strip-user-ids-undo: flush: Input/output error: ", undo_left::rewrite, true},
    {fault_point::write_truncate, 1,
     "strip-user-ids-undo: write: Input/output error: ", undo_left::part, true},
    {fault_point::write_middle, 1,
     "strip-user-ids-undo: write: No space left on device: ", undo_left::part, true},
    {fault_point::write_final, 1,
     "strip-user-ids-undo: write: Input/output error: ", undo_left::part, true},
    {fault_point::write_flush, 1,
     "strip-user-ids-undo: write: Input/output error: ", undo_left::original, true},
    // The original is on the disk by then, and the mark gone: the save is done.
    {fault_point::write_close, 2,
     "strip-user-ids-undo: close, save done: Input/output error: ", undo_left::original, false},
};

class UndoFailurePoint : public testing::TestWithParam<undo_fault_case> {};

TEST_P(UndoFailurePoint, KeepsTheOriginalAndTheNextUndoFinishesTheSave) {
  const undo_fault_case& c = GetParam();
  temp_folder temp;
  fs::path saves = saves_in_config(temp.path());
  write_bytes(saves / "A_1" / "A_1", "x");
  write_bytes(saves / "B_2" / "B_2", "x");
  // The save that the walk lists first meets the fault.
  std::vector<fs::path> order = find_save_files(saves).saves;
  ASSERT_EQ(order.size(), 2u);
  fs::path save = order[0], other = order[1];
  std::string original = original_save();
  write_bytes(save, original);
  write_bytes(other, "<userID>2</userID>");
  ASSERT_EQ(plain_run(temp.path(), temp.path()).status, 0);

  program_run result =
      run_program(shim_environment(temp.path(), c.point), temp.path(), {}, undo_program_path());
  expect_the_backup_kept(c, result, saves, save, other, original);
  expect_the_next_undo_to_finish(plain_undo(temp.path(), temp.path()), save, other, original);
}

INSTANTIATE_TEST_SUITE_P(Steps, UndoFailurePoint, testing::ValuesIn(undo_fault_cases), case_name());

// A read of the save uses the save alone, and its message names nothing else: no backup, which the
// undo never makes and the tool has not made yet.
TEST(FailurePoint, ReadFailureNamesTheSaveAlone) {
  for (bool undo : {false, true}) {
    temp_folder temp;
    fs::path save = saves_in_config(temp.path()) / "A_1" / "A_1";
    write_bytes(save, original_save());
    if (undo) ASSERT_EQ(plain_run(temp.path(), temp.path()).status, 0);
    program_run result = run_program(shim_environment(temp.path(), fault_point::read), temp.path(),
                                     {}, undo ? undo_program_path() : program_path());
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.err, std::string(undo ? "strip-user-ids-undo" : "strip-user-ids") +
                              ": read: Input/output error: '" + save.string() + "'\n");
  }
}

TEST(FailurePoint, WithoutAFaultTheShimChangesNothing) {
  temp_folder temp;
  fs::path save = saves_in_config(temp.path()) / "A_1" / "A_1";
  write_bytes(save, original_save());
  program_run result = run_program(shim_environment(temp.path()), temp.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_bytes(save), stripped(original_save()));
}

call_trace traced_run(const fs::path& config, std::optional<fault_point> fault) {
  environment_changes changes = shim_environment(config, fault);
  changes.push_back({"STRIP_USER_IDS_TRACE", (config / "trace").native()});
  program_run result = run_program(changes, config);
  EXPECT_EQ(result.status, 0) << result.err;
  return trace_in(config / "trace");
}

// How the copy is made: the system's own copy, or the plain one where the system refuses its
// own, copies nothing with it or answers ENOENT before its first byte (CIFS).
struct copy_case {
  std::optional<fault_point> fault;
  bool plain;  // whether the copy goes through the program's memory
};

std::string row_name(const copy_case& c) { return c.fault ? name_of(*c.fault) : "none"; }
void PrintTo(const copy_case& c, std::ostream* out) { *out << row_name(c); }

const copy_case copy_cases[] = {{std::nullopt, false},
                                {fault_point::copy_file_refused, true},
                                {fault_point::copy_file_nothing, true},
                                {fault_point::copy_file_absent, true}};

class Durability : public testing::TestWithParam<copy_case> {};

TEST_P(Durability, EachFileIsFlushedBeforeTheNextStep) {
  temp_folder temp;
  fs::path save = saves_in_config(temp.path()) / "A_1" / "A_1";
  write_bytes(save, original_save());
  call_trace trace = traced_run(temp.path(), GetParam().fault);
  EXPECT_EQ(read_bytes(save), stripped(original_save()));
  EXPECT_EQ(read_bytes(fs::path(save) += ".bak"), original_save());
  std::string seen = trace.seen();
  long copied = std::max(trace.last("write backup_new"), trace.last("copy_file_range backup_new"));
  EXPECT_EQ(trace.last("write backup_new") >= 0, GetParam().plain) << seen;
  // The new backup reaches the disk, then its name and the mark; only then is the save emptied,
  // and it is on the disk before its mark is removed, and the mark gone before the save is closed,
  // which lets other runs take it.
  EXPECT_GE(copied, 0) << seen;
  EXPECT_LT(copied, trace.first("fsync backup_new")) << seen;
  EXPECT_LT(trace.first("fsync backup_new"), trace.first("rename backup_new")) << seen;
  EXPECT_LT(trace.first("rename backup_new"), trace.first("open mark")) << seen;
  EXPECT_LT(trace.first("open mark"), trace.first("fsync folder")) << seen;
  ASSERT_LT(trace.first("fsync folder") + 1, static_cast<long>(trace.calls.size())) << seen;
  EXPECT_EQ(trace.calls[trace.first("fsync folder") + 1], "synced " + save.parent_path().string())
      << seen;
  EXPECT_LT(trace.first("fsync folder"), trace.first("truncate save")) << seen;
  EXPECT_LT(trace.last("write save"), trace.first("fsync save")) << seen;
  EXPECT_LT(trace.first("fsync save"), trace.first("unlink mark")) << seen;
  EXPECT_LT(trace.first("unlink mark"), trace.first("close save")) << seen;
  EXPECT_LT(trace.first("close save"), static_cast<long>(trace.calls.size())) << seen;
}

INSTANTIATE_TEST_SUITE_P(Copies, Durability, testing::ValuesIn(copy_cases), case_name());

TEST(Permissions, FileSystemWithoutThemStillGetsTheBackup) {
  temp_folder temp;
  fs::path save = saves_in_config(temp.path()) / "A_1" / "A_1";
  write_bytes(save, original_save());
  fs::permissions(save, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  program_run result =
      run_program(shim_environment(temp.path(), fault_point::copy_file_permissions), temp.path());
  EXPECT_EQ(result.status, 0) << result.err;
  fs::path backup = fs::path(save) += ".bak";
  EXPECT_EQ(read_bytes(backup), original_save());
  EXPECT_EQ(fs::status(backup).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_bytes(save), stripped(original_save()));
}

TEST(Lock, FailureForAnotherReasonSaysSo) {
  temp_folder temp;
  fs::path saves = saves_in_config(temp.path());
  write_bytes(saves / "A_1" / "A_1", "<userID>1</userID>");
  program_run result = run_program(shim_environment(temp.path(), fault_point::lock), temp.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "strip-user-ids: lock: No locks available: '" + saves.string() + "'\n");
  EXPECT_EQ(read_bytes(saves / "A_1" / "A_1"), "<userID>1</userID>");
  EXPECT_FALSE(fs::exists(saves / "A_1" / "A_1.bak"));
}

// A run held at a step by the shim, while the test acts: of `program`, over `config`'s saves
// folder or, where it is given, the profile folder `profile`'s.
struct held_run {
  started_run started;
  fs::path release;
  bool reached = false;  // whether it got there

  held_run(const fs::path& config, const fs::path& scratch, fault_point point,
           const fs::path& profile = {}, const fs::path& program = program_path(),
           std::optional<fault_point> fault = std::nullopt) {
    release = scratch / "release";
    environment_changes changes = shim_environment(config, fault);
    if (!profile.empty()) changes[0].second = profile.native();  // USERPROFILE
    changes.push_back({"STRIP_USER_IDS_HOLD", native(name_of(point))});
    changes.push_back({"STRIP_USER_IDS_HOLD_FILE", release.native()});
    fs::create_directories(scratch);
    started = start_program(changes, scratch, {}, program);
    fs::path waiting = fs::path(release) += ".waiting";
    for (int i = 0; i < 30'000 && !fs::exists(waiting); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    reached = fs::exists(waiting);
    EXPECT_TRUE(reached) << "the run never reached " << name_of(point);
  }

  program_run let_go() {
    write_bytes(release, "");
    return wait_for(started);
  }
};

// Every file below `dir`, with its size and the time of its last write: read without opening any,
// since a run holds its save's lease and an open would wait for it.
std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>> snapshot(const fs::path& dir) {
  std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files[entry.path()] = {entry.file_size(), entry.last_write_time()};
  return files;
}

TEST(Concurrency, SecondRunOnTheSameFolderTouchesNothing) {
  temp_folder temp;
  fs::path saves = saves_in_config(temp.path());
  std::string original = original_save();
  for (const char* farm : {"A_1", "B_2"}) write_bytes(saves / farm / farm, original);
  held_run first(temp.path(), temp.path() / "first", fault_point::copy_file);
  auto before = snapshot(saves);

  fs::create_directories(temp.path() / "second");
  program_run second = run_program(config_environment(temp.path()), temp.path() / "second");
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err,
            "strip-user-ids: lock: another run of strip-user-ids is working on this "
            "folder: '" +
                saves.string() + "'\n");
  EXPECT_EQ(snapshot(saves), before);

  program_run done = first.let_go();
  EXPECT_EQ(done.status, 0) << done.err;
  for (const char* farm : {"A_1", "B_2"}) {
    EXPECT_EQ(read_bytes(saves / farm / farm), stripped(original)) << farm;
    EXPECT_EQ(read_bytes(saves / farm / (std::string(farm) + ".bak")), original) << farm;
  }
}

TEST(Concurrency, RunKilledDuringTheCopyKeepsThePreviousBackup) {
  temp_folder temp;
  fs::path saves = saves_in_config(temp.path());
  fs::path save = saves / "A_1" / "A_1", backup = saves / "A_1" / "A_1.bak";
  std::string original = original_save();
  write_save_and_backup(save, original, "the previous backup");
  held_run run(temp.path(), temp.path() / "killed", fault_point::copy_file);
  ASSERT_EQ(kill(run.started.pid, SIGKILL), 0);
  EXPECT_EQ(wait_for(run.started).status, 128 + SIGKILL);
  EXPECT_EQ(read_bytes(backup), "the previous backup");
  EXPECT_EQ(read_bytes(save), original);
  std::vector<fs::path> left = unfinished_copies(saves);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(read_bytes(left[0]), original.substr(0, 4096));  // cut short by the kill
  EXPECT_EQ(find_save_files(saves).saves, std::vector<fs::path>{save});

  program_run next = plain_run(temp.path(), temp.path());
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(read_bytes(save), stripped(original));
  EXPECT_EQ(read_bytes(backup), original);
  EXPECT_EQ(unfinished_copies(saves), std::vector<fs::path>{});
}

void replace_by_rename(const fs::path& save, const std::string& newer) {
  write_bytes(fs::path(save) += ".tmp", newer);
  fs::rename(fs::path(save) += ".tmp", save);
}

void append_to(const fs::path& save, const std::string& newer) {
  std::string now = read_bytes(save);
  std::ofstream out(save, std::ios::binary | std::ios::app);
  out << newer.substr(now.size());
}

void truncate_and_write(const fs::path& save, const std::string& newer) {
  std::ofstream out(save, std::ios::binary | std::ios::trunc);
  out << newer;
}

void write_over_its_start(const fs::path& save, const std::string& newer) {
  std::fstream out(save, std::ios::binary | std::ios::in | std::ios::out);
  out << newer;
}

void edit_in_place_with_its_time_put_back(const fs::path& save, const std::string& newer) {
  // The same length, as cp -p, rsync -t --inplace or touch -d leave it.
  fs::file_time_type time = fs::last_write_time(save);
  std::fstream out(save, std::ios::binary | std::ios::in | std::ios::out);
  out.write(newer.data(), static_cast<std::streamsize>(newer.size()));
  out.close();
  fs::last_write_time(save, time);
}

// How another program changes a save while the run works on it, which it can only where no lease
// keeps it out: once its backup is made (the run held at the rename), once it is written anew (held
// at its flush), or while it is written (held midway through it, and then writing on at its own
// places: the save is a mix of both).
struct change_case {
  const char* name;
  fault_point when;
  void (*change)(const fs::path& save, const std::string& newer);
  bool mixed = false;
};

void PrintTo(const change_case& c, std::ostream* out) { *out << c.name; }

const change_case change_cases[] = {
    {"replaced_by_rename", fault_point::replace_backup, replace_by_rename},
    {"appended_to", fault_point::replace_backup, append_to},
    {"edited_in_place_with_its_time_put_back", fault_point::replace_backup,
     edit_in_place_with_its_time_put_back},
    {"replaced_by_rename_while_written", fault_point::write_flush, replace_by_rename},
    {"appended_to_while_written", fault_point::write_flush, append_to},
    {"appended_to_during_the_write", fault_point::write, append_to, true},
    {"truncated_and_written_during_the_write", fault_point::write, truncate_and_write, true},
    {"written_over_during_the_write", fault_point::write, write_over_its_start, true},
};

// Another version of what the save holds when `c` changes it; as long when edited in place.
std::string newer_save(const change_case& c) {
  if (c.change == edit_in_place_with_its_time_put_back) {
    std::string newer = original_save();
    newer.replace(newer.find("Parsnip"), 7, "Cabbage");
    return newer;
  }
  if (c.change == truncate_and_write) return "<SaveGame><userID>3</userID></SaveGame>";
  if (c.change == write_over_its_start) return "<SaveGame><day>3</day>";
  std::string now =
      c.when == fault_point::replace_backup ? original_save() : stripped(original_save());
  return now + "<userID>3</userID>";
}

class ChangedSave : public testing::TestWithParam<change_case> {};

TEST_P(ChangedSave, IsReportedAndTheNewerSaveKept) {
  const change_case& c = GetParam();
  temp_folder temp;
  fs::path saves = saves_in_config(temp.path());
  fs::path save = saves / "A_1" / "A_1", backup = saves / "A_1" / "A_1.bak";
  std::string original = original_save(), newer = newer_save(c);
  write_bytes(save, original);
  // Another program has the save open for reading: Linux grants no lease.
  std::ifstream reader(save, std::ios::binary);
  held_run run(temp.path(), temp.path() / "held", c.when);
  c.change(save, newer);
  program_run result = run.let_go();
  bool while_written = c.when != fault_point::replace_backup;
  std::string why = while_written ? text_of(run_error::changed_while_written)
                                  : "another program changed it after its backup was made; close "
                                    "the game and run again";
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(
      result.err,
      "strip-user-ids: rewrite, save left as it was: " + why + ": '" + save.string() +
          "'; its backup, kept as it is: '" + backup.string() + "'" +
          (while_written ? "; the mark: '" + mark_path_of(save).string() + "'" : std::string()) +
          "\n");
  std::string left = read_bytes(save);
  if (c.mixed)
    EXPECT_NE(left, stripped(original));
  else
    EXPECT_EQ(left, newer);
  EXPECT_EQ(read_bytes(backup), original);
  // Changed while written, it keeps its mark: the next run leaves it as it is, until the player
  // chooses.
  EXPECT_EQ(fs::exists(mark_path_of(save)), while_written);
  if (!while_written) return;
  program_run next = plain_run(temp.path(), temp.path());
  if (c.change == replace_by_rename) {
    // Another file than the one that the run wrote, which its mark names: the mark goes, and the
    // newer save is backed up and rewritten as one played on.
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.err, mark_outgrown_line(save));
    EXPECT_EQ(read_bytes(save), stripped(newer));
    EXPECT_EQ(read_bytes(backup), newer);
    EXPECT_FALSE(fs::exists(mark_path_of(save)));
    return;
  }
  EXPECT_EQ(next.status, 2);
  EXPECT_EQ(next.err.rfind("strip-user-ids: finish rewrite, save left as it was: it changed after "
                           "a run stopped while writing it",
                           0),
            0u)
      << next.err;
  EXPECT_EQ(read_bytes(save), left);
  EXPECT_EQ(read_bytes(backup), original);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedSave, testing::ValuesIn(change_cases), case_name());

// How another program changes a save while the run copies it (held midway through the copy, with
// a reader that keeps the lease away), and whether the save had a backup before.
struct copy_change_case {
  const char* name;
  void (*change)(const fs::path& save, const std::string& newer);
  bool earlier_backup;
};

void PrintTo(const copy_change_case& c, std::ostream* out) { *out << c.name; }

const copy_change_case copy_change_cases[] = {
    {"replaced_by_rename", replace_by_rename, false},
    {"replaced_by_rename_with_an_earlier_backup", replace_by_rename, true},
    {"appended_to", append_to, false},
    {"appended_to_with_an_earlier_backup", append_to, true},
    {"edited_in_place_with_its_time_put_back", edit_in_place_with_its_time_put_back, false},
    {"edited_in_place_with_an_earlier_backup", edit_in_place_with_its_time_put_back, true},
};

class ChangedDuringTheCopy : public testing::TestWithParam<copy_change_case> {};

TEST_P(ChangedDuringTheCopy, KeepsTheEarlierBackupAndRemovesTheCopy) {
  const copy_change_case& c = GetParam();
  temp_folder temp;
  fs::path saves = saves_in_config(temp.path());
  fs::path save = saves / "A_1" / "A_1", backup = saves / "A_1" / "A_1.bak";
  std::string original = original_save(), newer = original + "<userID>3</userID>";
  if (c.change == edit_in_place_with_its_time_put_back)
    newer = std::string(original).replace(original.find("Parsnip"), 7, "Cabbage");
  write_bytes(save, original);
  if (c.earlier_backup) write_bytes(backup, "the previous backup");
  std::ifstream reader(save, std::ios::binary);
  held_run run(temp.path(), temp.path() / "held", fault_point::copy_file);
  c.change(save, newer);
  program_run result = run.let_go();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "strip-user-ids: rewrite, save left as it was: another program changed it while it "
            "was copied, and the copy was removed; close the game and run again: '" +
                save.string() + "'" +
                (c.earlier_backup ? "; its backup, kept as it is: '" + backup.string() + "'"
                                  : std::string()) +
                "\n");
  EXPECT_EQ(read_bytes(save), newer);
  if (c.earlier_backup)
    EXPECT_EQ(read_bytes(backup), "the previous backup");
  else
    EXPECT_FALSE(fs::exists(backup));
  EXPECT_FALSE(fs::exists(mark_path_of(save)));
  EXPECT_EQ(unfinished_copies(saves), std::vector<fs::path>{});
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedDuringTheCopy, testing::ValuesIn(copy_change_cases),
                         case_name());

// A save in a profile folder inside the saves folder of `config`: the outer run lists the saves
// of a run over that profile.
struct nested_save {
  fs::path profile, saves, save, backup;
  explicit nested_save(const fs::path& config)
      : profile(saves_in_config(config) / "inner"),
        saves(saves_of(profile)),
        save(saves / "A_1" / "A_1"),
        backup(fs::path(save) += ".bak") {}
};

// Two runs over folders one inside the other (a profile folder inside another run's saves
// folder), the first held at a step while the second starts, the game perhaps saving meanwhile
// (a new save renamed over the old one): the second is refused before it touches anything, as a
// second run over the same folder is, and every original stays in a backup.
struct nested_case {
  const char* name;
  bool outer_first;  // the run over the folder around the other is the one held
  fault_point held_at;
  bool game_saves;         // the game renames a new save over the old one while the first is held
  int first_status;        // the held run's, once let go
  std::string first_says;  // the start of its messages, empty for none
};

void PrintTo(const nested_case& c, std::ostream* out) { *out << c.name; }

const nested_case nested_cases[] = {
    // Between the outer run's last check of the save's path and its rename over the backup: the
    // inner run, refused, can't back up the new save there; the outer run's rename then finds
    // the save changed, and the inner run handles the new one once the outer one is done.
    {"outer_held_between_its_last_check_and_its_rename", true, fault_point::replace_backup, true, 2,
     "strip-user-ids: rewrite, save left as it was: another program changed it after its backup "
     "was made; close the game and run again: "},
    {"outer_held_during_the_copy", true, fault_point::copy_file, true, 2,
     "strip-user-ids: rewrite, save left as it was: another program changed it while it was "
     "copied, and the copy was removed; close the game and run again: "},
    {"inner_held_at_its_open", false, fault_point::open_for_writing, true, 0, ""},
    // The inner run's unfinished copy is there; the refused run sweeps nothing.
    {"inner_held_at_its_rename", false, fault_point::replace_backup, false, 0, ""},
    // The save closed, its mark already gone, the run not ended yet.
    {"inner_held_right_after_the_close", false, fault_point::write_closed, false, 0, ""},
};

class NestedRuns : public testing::TestWithParam<nested_case> {};

TEST_P(NestedRuns, NeverWorkAtOnceAndKeepEveryOriginal) {
  const nested_case& c = GetParam();
  temp_folder temp;
  nested_save nested(temp.path());
  const fs::path &save = nested.save, &backup = nested.backup, outer = saves_in_config(temp.path());
  std::string day_1 = original_save(), day_2 = day_1 + "<day>2</day><userID>3</userID>";
  write_bytes(save, day_1);
  write_bytes(backup, "the backup of long ago");
  auto inner_run = [&](const fs::path& scratch) {
    fs::create_directories(scratch);
    return run_program({{"USERPROFILE", nested.profile.native()}}, scratch);
  };

  held_run first(temp.path(), temp.path() / "first-run", c.held_at,
                 c.outer_first ? fs::path() : nested.profile);
  ASSERT_TRUE(first.reached);
  if (c.held_at == fault_point::write_closed) EXPECT_FALSE(fs::exists(mark_path_of(save)));
  if (c.game_saves) replace_by_rename(save, day_2);
  auto before = snapshot(outer);
  fs::create_directories(temp.path() / "second-run");
  program_run second = c.outer_first ? inner_run(temp.path() / "second-run")
                                     : plain_run(temp.path(), temp.path() / "second-run");
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, c.outer_first
                            ? "strip-user-ids: lock: another run of strip-user-ids is working on a "
                              "folder that holds this one: '" +
                                  nested.saves.string() + "'\n"
                            : "strip-user-ids: lock: another run of strip-user-ids is working on "
                              "this folder: '" +
                                  outer.string() + "'\n");
  EXPECT_EQ(snapshot(outer), before);

  program_run first_done = first.let_go();
  EXPECT_EQ(first_done.status, c.first_status) << first_done.err;
  EXPECT_EQ(first_done.err.rfind(c.first_says, 0), 0u) << first_done.err;
  if (c.first_says.empty()) EXPECT_EQ(first_done.err, "");

  // Whatever the first left, the save's newest day comes out rewritten, its original in its backup.
  program_run last = inner_run(temp.path() / "last-run");
  EXPECT_EQ(last.status, 0) << last.err;
  const std::string& newest = c.game_saves ? day_2 : day_1;
  EXPECT_EQ(read_bytes(save), stripped(newest));
  EXPECT_EQ(read_bytes(backup), newest);
  EXPECT_FALSE(fs::exists(mark_path_of(save)));
  EXPECT_EQ(unfinished_copies(outer), std::vector<fs::path>{});
}

INSTANTIATE_TEST_SUITE_P(Holds, NestedRuns, testing::ValuesIn(nested_cases), case_name());

TEST(Interrupted, RunKilledWhileWritingALargeSaveIsFinishedByTheNextRun) {
  temp_folder temp;
  fs::path saves = saves_in_config(temp.path());
  fs::path save = saves / "A_1" / "A_1", backup = saves / "A_1" / "A_1.bak";
  std::string original = original_save();
  while (original.size() < 8'000'000) original += original_save();
  write_bytes(save, original);
  held_run run(temp.path(), temp.path() / "killed", fault_point::write);
  ASSERT_EQ(kill(run.started.pid, SIGKILL), 0);
  EXPECT_EQ(wait_for(run.started).status, 128 + SIGKILL);
  std::string cut_short = read_bytes(save);
  ASSERT_LT(cut_short.size(), original.size());
  EXPECT_EQ(cut_short, stripped(original).substr(0, cut_short.size()));
  EXPECT_TRUE(fs::exists(mark_path_of(save)));

  program_run next = plain_run(temp.path(), temp.path());
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_TRUE(read_bytes(save) == stripped(original));
  EXPECT_TRUE(read_bytes(backup) == original);
  EXPECT_FALSE(fs::exists(mark_path_of(save)));
  EXPECT_EQ(unfinished_copies(saves), std::vector<fs::path>{});
}

TEST(Interrupted, MarkedSaveThatThePlayerRestoredAndPlayedOnLosesNothing) {
  temp_folder temp;
  fs::path saves = saves_in_config(temp.path());
  fs::path save = saves / "A_1" / "A_1", backup = saves / "A_1" / "A_1.bak";
  std::string original = original_save();
  write_bytes(save, original);
  ASSERT_EQ(
      run_program(shim_environment(temp.path(), fault_point::write_middle), temp.path()).status, 1);
  // The backup put back by hand, then a day played on it.
  std::string played = original + "<Item><name>Melon</name></Item>";
  write_bytes(save, played);

  program_run next = plain_run(temp.path(), temp.path());
  EXPECT_EQ(next.status, 2);
  EXPECT_EQ(next.err,
            "strip-user-ids: finish rewrite, save left as it was: it changed after a run "
            "stopped while writing it; its backup holds the original of the save as it was "
            "then: to keep the save as it is now, remove the mark (the next run then replaces "
            "that backup with it); to go back to that original, copy the backup over the save "
            "and remove the mark: '" +
                save.string() + "'; its backup, kept as it is: '" + backup.string() +
                "'; the mark: '" + mark_path_of(save).string() + "'\n");
  EXPECT_EQ(read_bytes(save), played);
  EXPECT_EQ(read_bytes(backup), original);
  EXPECT_TRUE(fs::exists(mark_path_of(save)));

  fs::remove(mark_path_of(save));
  next = plain_run(temp.path(), temp.path());
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(read_bytes(save), stripped(played));
  EXPECT_EQ(read_bytes(backup), played);
}

// What may be at a mark's path after a run was killed while writing the save: the mark it made,
// whole, or what a power cut or an earlier version leaves there, each of which is a mark whose
// save's identity is not known.
struct mark_form {
  const char* name;
  std::string (*of)(const std::string& whole);
  bool names_the_save;  // whether it tells the save from another file
};

void PrintTo(const mark_form& form, std::ostream* out) { *out << form.name; }

const mark_form mark_forms[] = {
    {"whole", [](const std::string& whole) { return whole; }, true},
    {"empty_as_earlier_versions_made_it", [](const std::string&) { return std::string(); }, false},
    {"cut_short", [](const std::string& whole) { return whole.substr(0, 30); }, false},
    {"zeros", [](const std::string& whole) { return std::string(whole.size(), '\0'); }, false},
    {"failed_check",
     [](const std::string& whole) {
       std::string changed = whole;
       changed[whole.find('\n') + 5] ^= 1;  // a digit of the save's number
       return changed;
     },
     false},
};

// A run killed while it wrote `save`, an 8 MB one, which leaves the save cut short, its backup and
// the mark, then made `form`; returns the save's original.
std::string kill_while_written(const fs::path& config, const fs::path& save,
                               const mark_form& form) {
  std::string original = original_save();
  while (original.size() < 8'000'000) original += original_save();
  write_bytes(save, original);
  held_run run(config, config / "killed", fault_point::write);
  EXPECT_EQ(kill(run.started.pid, SIGKILL), 0);
  EXPECT_EQ(wait_for(run.started).status, 128 + SIGKILL);
  std::string whole = read_bytes(mark_path_of(save));
  EXPECT_EQ(whole.size(), mark_size);
  write_bytes(mark_path_of(save), form.of(whole));
  return original;
}

class MarkLeftByAKilledRun : public testing::TestWithParam<mark_form> {};

TEST_P(MarkLeftByAKilledRun, IsFinishedFromTheBackupInEveryForm) {
  temp_folder temp;
  fs::path save = saves_in_config(temp.path()) / "A_1" / "A_1";
  std::string original = kill_while_written(temp.path(), save, GetParam());
  program_run next = plain_run(temp.path(), temp.path());
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err, "");
  EXPECT_TRUE(read_bytes(save) == stripped(original));
  EXPECT_TRUE(read_bytes(backup_path_of(save)) == original);
  EXPECT_FALSE(fs::exists(mark_path_of(save)));
}

TEST_P(MarkLeftByAKilledRun, ThenTheGameSavedAgainLosesNoDay) {
  const mark_form& form = GetParam();
  temp_folder temp;
  fs::path save = saves_in_config(temp.path()) / "A_1" / "A_1", backup = backup_path_of(save);
  std::string original = kill_while_written(temp.path(), save, form);
  // The game saves the next day as it does: a new file renamed over the save.
  std::string newer = original_save() + "<Item><name>Melon</name></Item><userID>3</userID>";
  replace_by_rename(save, newer);
  std::string mark = read_bytes(mark_path_of(save));

  program_run next = plain_run(temp.path(), temp.path());
  if (form.names_the_save) {
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.err, mark_outgrown_line(save));
    EXPECT_EQ(read_bytes(save), stripped(newer));
    EXPECT_EQ(read_bytes(backup), newer);
    EXPECT_FALSE(fs::exists(mark_path_of(save)));
    // And the undo puts the newer day back.
    next = run_program(config_environment(temp.path()), temp.path(), {}, undo_program_path());
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(read_bytes(save), newer);
    return;
  }
  // Nothing tells that the save is another file: it is left, with its mark as it was, for the
  // player to choose, in words that claim no more than is known.
  EXPECT_EQ(next.status, 2);
  EXPECT_EQ(next.err.rfind("strip-user-ids: finish rewrite, save left as it was: it changed after "
                           "a run stopped while writing it; its backup holds the original of the "
                           "save as it was then: ",
                           0),
            0u)
      << next.err;
  EXPECT_EQ(read_bytes(save), newer);
  EXPECT_TRUE(read_bytes(backup) == original);
  EXPECT_EQ(read_bytes(mark_path_of(save)), mark);
}

TEST_P(MarkLeftByAKilledRun, ThenTheGameSavedAgainTheUndoPutsNothingBack) {
  const mark_form& form = GetParam();
  temp_folder temp;
  fs::path save = saves_in_config(temp.path()) / "A_1" / "A_1", backup = backup_path_of(save);
  std::string original = kill_while_written(temp.path(), save, form);
  std::string newer = original_save() + "<Item><name>Melon</name></Item>";
  replace_by_rename(save, newer);

  program_run undo =
      run_program(config_environment(temp.path()), temp.path(), {}, undo_program_path());
  EXPECT_EQ(read_bytes(save), newer);
  EXPECT_TRUE(read_bytes(backup) == original);
  if (form.names_the_save) {
    // Played on, with its user IDs: nothing to put back.
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.err, mark_outgrown_line(save, "strip-user-ids-undo"));
    EXPECT_FALSE(fs::exists(mark_path_of(save)));
  } else {
    EXPECT_EQ(undo.status, 2);
    EXPECT_EQ(undo.err.rfind("strip-user-ids-undo: finish undo, save left as it was: it changed "
                             "after a run stopped while writing it",
                             0),
              0u)
        << undo.err;
    EXPECT_TRUE(fs::exists(mark_path_of(save)));
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, MarkLeftByAKilledRun, testing::ValuesIn(mark_forms), case_name());

TEST(OddFiles, SaveTurnedIntoAPipeDuringTheRunIsLeftAsItIs) {
  temp_folder temp;
  fs::path saves = saves_in_config(temp.path());
  write_bytes(saves / "A_1" / "A_1", "<userID>1</userID>");
  write_bytes(saves / "B_2" / "B_2", "<userID>2</userID>");
  std::vector<fs::path> order = find_save_files(saves).saves;
  ASSERT_EQ(order.size(), 2u);
  held_run run(temp.path(), temp.path() / "held", fault_point::replace_backup);
  fs::remove(order[1]);
  ASSERT_EQ(mkfifo(order[1].c_str(), 0600), 0);
  program_run result = run.let_go();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "strip-user-ids: open for writing, save left as it was: it is no longer a regular "
            "file: '" +
                order[1].string() + "'\n");
  EXPECT_EQ(read_bytes(order[0]), "<userID />");
  EXPECT_EQ(fs::symlink_status(order[1]).type(), fs::file_type::fifo);
  EXPECT_FALSE(fs::exists(fs::path(order[1]) += ".bak"));
}

// Three saves, the second the one a fault or a hold meets; each with what it held before a run.
struct three_saves {
  temp_folder temp;
  fs::path saves = saves_in_config(temp.path());
  std::vector<fs::path> order;
  std::map<fs::path, std::string> before;

  three_saves() {
    for (const char* farm : {"A_1", "B_2", "C_3"})
      write_bytes(saves / farm / farm, original_save());
    order = find_save_files(saves).saves;
    for (std::size_t i = 0; i < order.size(); ++i)
      before[order[i]] = original_save() + "<farm>" + std::to_string(i) + "</farm>";
  }
  // A run long ago, then days of play: every backup is older than the saves.
  void run_then_play() {
    for (const auto& [save, bytes] : before) write_bytes(save, bytes.substr(0, 200) + "<old/>");
    EXPECT_EQ(plain_run(temp.path(), temp.path()).status, 0);
    for (const auto& [save, bytes] : before) write_bytes(save, bytes);
  }
  fs::path backup(std::size_t i) const { return fs::path(order[i]) += ".bak"; }
};

TEST(Undo, AfterARunKilledMidwayPutsBackWhatThatRunChangedAndNothingOlder) {
  three_saves t;
  t.run_then_play();
  held_run run(t.temp.path(), t.temp.path() / "killed", fault_point::write);
  // Held while writing the first save: kill it there.
  ASSERT_EQ(kill(run.started.pid, SIGKILL), 0);
  wait_for(run.started);
  ASSERT_TRUE(fs::exists(mark_path_of(t.order[0])));
  program_run undo = plain_undo(t.temp.path(), t.temp.path());
  EXPECT_EQ(undo.status, 0) << undo.err;
  for (const auto& [save, bytes] : t.before) {
    EXPECT_TRUE(read_bytes(save) == bytes) << save;
    EXPECT_FALSE(fs::exists(mark_path_of(save))) << save;
  }
  EXPECT_TRUE(read_bytes(t.backup(0)) == t.before[t.order[0]]);
  EXPECT_EQ(read_bytes(t.backup(2)), t.before[t.order[2]].substr(0, 200) + "<old/>");
}

TEST(Undo, KilledItselfIsFinishedByTheNextUndoOrUndoneByTheNextRun) {
  for (bool then_undo : {true, false}) {
    three_saves t;
    for (const auto& [save, bytes] : t.before) write_bytes(save, bytes);
    ASSERT_EQ(plain_run(t.temp.path(), t.temp.path()).status, 0);
    held_run undo(t.temp.path(), t.temp.path() / "undo", fault_point::write, {},
                  undo_program_path());
    ASSERT_TRUE(undo.reached);
    ASSERT_EQ(kill(undo.started.pid, SIGKILL), 0);
    wait_for(undo.started);
    ASSERT_TRUE(fs::exists(mark_path_of(t.order[0])));

    program_run next = then_undo ? plain_undo(t.temp.path(), t.temp.path())
                                 : plain_run(t.temp.path(), t.temp.path());
    EXPECT_EQ(next.status, 0) << next.err;
    for (const auto& [save, bytes] : t.before) {
      EXPECT_TRUE(read_bytes(save) == (then_undo ? bytes : stripped(bytes))) << save;
      EXPECT_TRUE(read_bytes(fs::path(save) += ".bak") == bytes) << save;
      EXPECT_FALSE(fs::exists(mark_path_of(save))) << save;
    }
  }
}

TEST(Undo, BackupWrittenToWhileItIsPutBackLeavesTheSaveWithItsMark) {
  // The undo reads the backup in pieces of 1 MiB as it puts it back: a change past the first
  // piece, made while the first is written, reaches the save, and is caught there.
  temp_folder temp;
  fs::path save = saves_in_config(temp.path()) / "A_1" / "A_1", backup = fs::path(save) += ".bak";
  std::string original = "<userID>1</userID>" + std::string(3 << 20, 'x');
  write_bytes(save, original);
  ASSERT_EQ(plain_run(temp.path(), temp.path()).status, 0);
  held_run undo(temp.path(), temp.path() / "undo", fault_point::write, {}, undo_program_path());
  ASSERT_TRUE(undo.reached);
  {
    std::fstream written(backup, std::ios::in | std::ios::out | std::ios::binary);
    written.seekp(2 << 20);
    written << "another program's";
  }
  std::string changed = read_bytes(backup);
  ASSERT_NE(changed, original);
  program_run result = undo.let_go();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "strip-user-ids-undo: undo, save left as it was: " +
                            text_of(run_error::changed_while_written) + ": '" + save.string() +
                            "'; its backup, kept as it is: '" + backup.string() + "'; the mark: '" +
                            mark_path_of(save).string() + "'\n");
  EXPECT_TRUE(read_bytes(save) == changed);
  EXPECT_TRUE(read_bytes(backup) == changed);
  EXPECT_TRUE(fs::exists(mark_path_of(save)));
}

TEST(Lease, WriterWaitsUntilTheSaveIsDoneAndItsBytesLandWhole) {
  temp_folder temp;
  fs::path save = saves_in_config(temp.path()) / "A_1" / "A_1", backup = fs::path(save) += ".bak";
  std::string original = original_save(), newer = "<SaveGame><day>2</day></SaveGame>";
  write_bytes(save, original);
  write_bytes(temp.path() / "newer", newer);
  held_run run(temp.path(), temp.path() / "held", fault_point::write);
  // The game writes its next save while the run is halfway through the rewrite: its open waits.
  std::string command = "cat '" + (temp.path() / "newer").string() + "' > '" + save.string() + "'";
  pid_t writer = 0;
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  ASSERT_EQ(posix_spawn(&writer, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ),
            0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  EXPECT_EQ(waitpid(writer, &status, WNOHANG), 0) << "the writer did not wait";
  program_run result = run.let_go();
  EXPECT_EQ(result.status, 0) << result.err;  // the lease's signal ended nothing
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_EQ(read_bytes(save), newer);
  EXPECT_EQ(read_bytes(backup), original);
  EXPECT_FALSE(fs::exists(mark_path_of(save)));
}

// Whether the system's table of locks shows a lease being broken: a program waits for it.
bool lease_is_broken() {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);)
    if (line.find("LEASE") != std::string::npos && line.find("BREAK") != std::string::npos)
      return true;
  return false;
}

TEST(Lease, WhoseWaitRanOutSaysWhatTheSaveMayHoldAndKeepsItsMark) {
  temp_folder temp;
  fs::path save = saves_in_config(temp.path()) / "A_1" / "A_1", backup = fs::path(save) += ".bak";
  std::string original = original_save();
  write_bytes(save, original);
  // The system's wait read as 1 s; the run held halfway through the rewrite for longer than that.
  held_run run(temp.path(), temp.path() / "held", fault_point::write, {}, program_path(),
               fault_point::write_lease_wait);
  ASSERT_TRUE(run.reached);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  std::string command = "printf '<day>2</day>' >> '" + save.string() + "'";
  pid_t writer = 0;
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  ASSERT_EQ(posix_spawn(&writer, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ),
            0);
  for (int i = 0; i < 10'000 && !lease_is_broken(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(lease_is_broken()) << "the writer never asked for the save";
  program_run result = run.let_go();
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "strip-user-ids: rewrite, save left as it was: " + text_of(run_error::lease_ran_out) +
                ": '" + save.string() + "'; its backup, kept as it is: '" + backup.string() +
                "'; the mark: '" + mark_path_of(save).string() + "'\n");
  EXPECT_NE(result.err.find("that program's bytes mixed with the rewrite's"), std::string::npos);
  EXPECT_NE(result.err.find("copy the backup over the save"), std::string::npos);
  EXPECT_EQ(read_bytes(backup), original);
  EXPECT_TRUE(fs::exists(mark_path_of(save)));
}

// The folder `under` seen through a FUSE file system at `at` (bindfs), as long as it lives: its
// other side, `under`, is written without the kernel's caches of `at` knowing.
struct fuse_view {
  fs::path at;
  bool mounted = false;
  fuse_view(const fs::path& under, const fs::path& at) : at(at) {
    fs::create_directories(under);
    fs::create_directories(at);
    std::string command = "bindfs '" + under.string() + "' '" + at.string() + "' 2>/dev/null";
    mounted = std::system(command.c_str()) == 0;
  }
  ~fuse_view() {
    if (!mounted) return;
    std::string command =
        "fusermount -u -z '" + at.string() + "' 2>/dev/null || umount -l '" + at.string() + "'";
    (void)std::system(command.c_str());
  }
};

TEST(Fuse, SaveChangedFromTheFoldersOtherSideAfterItsBackupIsCaught) {
  temp_folder temp;
  fuse_view view(temp.path() / "under", temp.path() / "mounted");
  // No FUSE here for this user (no bindfs, /dev/fuse closed to it): nothing to show.
  if (!view.mounted) GTEST_SKIP() << "bindfs can't mount a folder here";
  fs::path under = saves_in_config(temp.path() / "under") / "A_1" / "A_1";
  fs::path save = saves_in_config(view.at) / "A_1" / "A_1", backup = fs::path(save) += ".bak";
  std::string original = "<userID>1</userID><day>1</day>", newer = "<userID>1</userID><day>2</day>";
  write_bytes(under, original);
  ASSERT_EQ(read_bytes(save), original);  // this side has seen it
  held_run run(view.at, temp.path() / "held", fault_point::replace_backup);
  ASSERT_TRUE(run.reached);
  write_bytes(under, newer);  // the same length, written from the other side
  program_run result = run.let_go();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "strip-user-ids: rewrite, save left as it was: another program changed it after its "
            "backup was made; close the game and run again: '" +
                save.string() + "'; its backup, kept as it is: '" + backup.string() + "'\n");
  EXPECT_EQ(read_bytes(under), newer);
  EXPECT_EQ(read_bytes(backup), original);
}

TEST(Nfs, FolderThatCantBeLockedStillGetsEverySaveDone) {
  // NFS locks only descriptors open for writing: the folder's lock and a leftover's check fail.
  temp_folder temp;
  fs::path save = saves_in_config(temp.path()) / "A_1" / "A_1";
  fs::path leftover = fs::path(save) += ".strip-user-ids-99.bak.bak";
  write_bytes(save, "<userID>1</userID>");
  write_bytes(leftover, "<userID>1</us");
  program_run result =
      run_program(shim_environment(temp.path(), fault_point::lock_nfs), temp.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_bytes(save), "<userID />");
  EXPECT_EQ(read_bytes(fs::path(save) += ".bak"), "<userID>1</userID>");
  EXPECT_FALSE(fs::exists(leftover));
}

}  // namespace
