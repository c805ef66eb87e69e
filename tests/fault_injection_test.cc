// A failure at each step of handling a save, injected into the built program by a preloaded shim
// (fault_shim.cc), and the program held at a step while the test acts: the save's original bytes
// always survive, in the save or in its backup, and the message names that file.

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "strip_user_ids.h"
#include "test_support.h"

namespace {

// A save large enough to be written in several pieces.
std::string original_save() {
  std::string text = "\xef\xbb\xbf<SaveGame><userID>76561198000000001</userID>";
  while (text.size() < 300'000) text += "<Item><name>Parsnip</name><stack>5</stack></Item>";
  return text + "<userID>76561198000000002</userID></SaveGame>";
}

enum class holder { save, backup };

struct fault_case {
  const char* step;
  int status;
  std::string message;  // the start of the message; the path that holds the original follows
  holder original_in;
  bool backup_replaced;  // whether the older backup was replaced by the original by then
};

void PrintTo(const fault_case& c, std::ostream* out) { *out << c.step; }

const fault_case fault_cases[] = {
    {"copy", 1, "strip-user-ids: copy_file: No space left on device: ", holder::save, false},
    {"copy.flush", 1, "strip-user-ids: flush: Input/output error: ", holder::save, false},
    {"rename", 1, "strip-user-ids: copy_file: Input/output error: ", holder::save, false},
    {"rename.flush_folder", 1, "strip-user-ids: flush: Input/output error: ", holder::save, true},
    {"read.open", 1, "strip-user-ids: open: Permission denied: ", holder::save, true},
    {"read", 1, "strip-user-ids: read: Input/output error: ", holder::save, true},
    {"open", 2, "strip-user-ids: open for writing, save left as it was: Permission denied: ",
     holder::save, true},
    {"write.truncate", 1, "strip-user-ids: write: Input/output error: ", holder::backup, true},
    {"write.middle", 1, "strip-user-ids: write: No space left on device: ", holder::backup, true},
    {"write.final", 1, "strip-user-ids: write: Input/output error: ", holder::backup, true},
    {"write.flush", 1, "strip-user-ids: write: Input/output error: ", holder::backup, true},
    {"write.close", 1, "strip-user-ids: write: Input/output error: ", holder::backup, true},
};

// The names in the tree below `dir` that hold a run's unfinished backup.
std::vector<fs::path> unfinished_backups(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
    if (entry.path().filename().string().find(".strip-user-ids-") != std::string::npos)
      found.push_back(entry.path());
  return found;
}

environment_changes shim_environment(const fs::path& config, const char* fault) {
  return {{"USERPROFILE", std::nullopt},
          {"XDG_CONFIG_HOME", config.native()},
          {"LD_PRELOAD", FAULT_SHIM},
          {"ASAN_OPTIONS", "verify_asan_link_order=0"},
          {"STRIP_USER_IDS_FAULT", fault}};
}

class FailurePoint : public testing::TestWithParam<fault_case> {};

TEST_P(FailurePoint, KeepsTheOriginalAndNamesWhereItIs) {
  const fault_case& c = GetParam();
  temp_folder temp;
  fs::path saves = temp.path() / "StardewValley" / "Saves";
  fs::path first = saves / "A_1" / "A_1", second = saves / "B_2" / "B_2";
  std::string original = original_save();
  write_bytes(first, original);
  write_bytes(second, "<userID>2</userID>");
  // The save that the walk lists first meets the fault.
  std::vector<fs::path> order = find_save_files(saves);
  ASSERT_EQ(order.size(), 2u);
  fs::path save = order[0], other = order[1];
  write_bytes(save, original);
  write_bytes(other, "<userID>2</userID>");
  fs::path backup = fs::path(save) += ".bak";
  write_bytes(backup, "an older backup");

  program_run result = run_program(shim_environment(temp.path(), c.step), temp.path());
  EXPECT_EQ(result.status, c.status) << result.err;
  fs::path keeper = c.original_in == holder::save ? save : backup;
  EXPECT_EQ(read_bytes(keeper), original) << "the original is gone from " << keeper;
  EXPECT_EQ(read_bytes(backup), c.backup_replaced ? original : "an older backup");
  EXPECT_EQ(unfinished_backups(saves), std::vector<fs::path>{});
  EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
  EXPECT_NE(result.err.find("'" + keeper.string() + "'"), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  // A save left as it was doesn't stop the run; a failure does, before the next save.
  EXPECT_EQ(read_bytes(other), c.status == 2 ? "<userID />" : "<userID>2</userID>");
  if (c.original_in == holder::backup) {
    EXPECT_TRUE(result.err.ends_with("'" + save.string() + "'; its original is in '" +
                                     backup.string() + "'\n"))
        << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, FailurePoint, testing::ValuesIn(fault_cases),
                         [](const testing::TestParamInfo<fault_case>& info) {
                           std::string name = info.param.step;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

TEST(FailurePoint, WithoutAFaultTheShimChangesNothing) {
  temp_folder temp;
  fs::path save = temp.path() / "StardewValley" / "Saves" / "A_1" / "A_1";
  write_bytes(save, original_save());
  program_run result = run_program(shim_environment(temp.path(), "none"), temp.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_bytes(save), stripped(original_save()));
}

TEST(Durability, EachFileIsFlushedBeforeTheNextStep) {
  temp_folder temp;
  fs::path save = temp.path() / "StardewValley" / "Saves" / "A_1" / "A_1";
  write_bytes(save, original_save());
  environment_changes changes = shim_environment(temp.path(), "none");
  changes.push_back({"STRIP_USER_IDS_TRACE", (temp.path() / "trace").native()});
  program_run result = run_program(changes, temp.path());
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<std::string> calls;
  std::istringstream trace(read_bytes(temp.path() / "trace"));
  for (std::string line; std::getline(trace, line);) calls.push_back(line);
  auto first = [&](const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  };
  auto last = [&](const std::string& call) {
    auto found = std::find(calls.rbegin(), calls.rend(), call);
    return found == calls.rend() ? -1 : calls.rend() - found - 1;
  };
  std::string seen;
  for (const std::string& call : calls) seen += call + "; ";
  // The new backup reaches the disk, then its name; only then is the save emptied, and it is
  // on the disk before it is closed.
  EXPECT_LT(last("write backup_new"), first("fsync backup_new")) << seen;
  EXPECT_LT(first("fsync backup_new"), first("rename backup_new")) << seen;
  EXPECT_LT(first("rename backup_new"), first("fsync folder")) << seen;
  EXPECT_LT(first("fsync folder"), first("truncate save_output")) << seen;
  EXPECT_LT(last("write save_output"), first("fsync save_output")) << seen;
  EXPECT_LT(first("fsync save_output"), first("close save_output")) << seen;
  EXPECT_LT(first("close save_output"), static_cast<long>(calls.size())) << seen;
}

// A run held at a step by the shim, while the test acts.
struct held_run {
  started_run started;
  fs::path release;

  held_run(const fs::path& config, const fs::path& scratch, const char* step) {
    release = scratch / "release";
    environment_changes changes = shim_environment(config, "none");
    changes.push_back({"STRIP_USER_IDS_HOLD", step});
    changes.push_back({"STRIP_USER_IDS_HOLD_FILE", release.native()});
    fs::create_directories(scratch);
    started = start_program(changes, scratch);
    fs::path waiting = fs::path(release) += ".waiting";
    for (int i = 0; i < 30'000 && !fs::exists(waiting); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(fs::exists(waiting)) << "the run never reached " << step;
  }

  program_run let_go() {
    write_bytes(release, "");
    return wait_for(started);
  }
};

// Every file below `dir`, with its bytes.
std::map<fs::path, std::string> snapshot(const fs::path& dir) {
  std::map<fs::path, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files[entry.path()] = read_bytes(entry.path());
  return files;
}

TEST(Concurrency, SecondRunOnTheSameFolderTouchesNothing) {
  temp_folder temp;
  fs::path saves = temp.path() / "StardewValley" / "Saves";
  std::string original = original_save();
  for (const char* farm : {"A_1", "B_2"}) write_bytes(saves / farm / farm, original);
  held_run first(temp.path(), temp.path() / "first", "copy");
  std::map<fs::path, std::string> before = snapshot(saves);

  fs::create_directories(temp.path() / "second");
  program_run second =
      run_program({{"USERPROFILE", std::nullopt}, {"XDG_CONFIG_HOME", temp.path().native()}},
                  temp.path() / "second");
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
  fs::path saves = temp.path() / "StardewValley" / "Saves";
  fs::path save = saves / "A_1" / "A_1", backup = saves / "A_1" / "A_1.bak";
  std::string original = original_save();
  write_bytes(save, original);
  write_bytes(backup, "the previous backup");
  held_run run(temp.path(), temp.path() / "killed", "copy");
  ASSERT_EQ(kill(run.started.pid, SIGKILL), 0);
  EXPECT_EQ(wait_for(run.started).status, 128 + SIGKILL);
  EXPECT_EQ(read_bytes(backup), "the previous backup");
  EXPECT_EQ(read_bytes(save), original);
  std::vector<fs::path> left = unfinished_backups(saves);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(read_bytes(left[0]), original.substr(0, 4096));  // cut short by the kill
  EXPECT_EQ(find_save_files(saves), std::vector<fs::path>{save});

  program_run next = run_program(
      {{"USERPROFILE", std::nullopt}, {"XDG_CONFIG_HOME", temp.path().native()}}, temp.path());
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(read_bytes(save), stripped(original));
  EXPECT_EQ(read_bytes(backup), original);
  EXPECT_EQ(unfinished_backups(saves), std::vector<fs::path>{});
}

// How another program changes a save after its backup was made.
struct change_case {
  const char* name;
  void (*change)(const fs::path& save, const std::string& newer);
};

void PrintTo(const change_case& c, std::ostream* out) { *out << c.name; }

const change_case change_cases[] = {
    {"replaced_by_rename",
     [](const fs::path& save, const std::string& newer) {
       write_bytes(fs::path(save) += ".tmp", newer);
       fs::rename(fs::path(save) += ".tmp", save);
     }},
    {"appended_to",
     [](const fs::path& save, const std::string& newer) {
       std::ofstream out(save, std::ios::binary | std::ios::app);
       out << newer.substr(original_save().size());
     }},
};

class ChangedSave : public testing::TestWithParam<change_case> {};

TEST_P(ChangedSave, IsLeftAsItIsNow) {
  temp_folder temp;
  fs::path saves = temp.path() / "StardewValley" / "Saves";
  fs::path save = saves / "A_1" / "A_1", backup = saves / "A_1" / "A_1.bak";
  std::string original = original_save();
  std::string newer = original + "<userID>3</userID>";
  write_bytes(save, original);
  held_run run(temp.path(), temp.path() / "held", "open");
  GetParam().change(save, newer);
  program_run result = run.let_go();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "strip-user-ids: rewrite, save left as it was: another program changed "
            "it after its backup was made; close the game and run again: '" +
                save.string() + "'; its backup, kept as it is: '" + backup.string() + "'\n");
  EXPECT_EQ(read_bytes(save), newer);
  EXPECT_EQ(read_bytes(backup), original);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedSave, testing::ValuesIn(change_cases),
                         [](const testing::TestParamInfo<change_case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
