// A failure at each step of handling a save, injected into the built program by a preloaded shim
// (fault_shim.cc) or, for a full disk, by a small file system of the test's own: the save's
// original bytes always survive, in the save or in its backup, and the message names that file.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>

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
};

void PrintTo(const fault_case& c, std::ostream* out) { *out << c.step; }

const fault_case fault_cases[] = {
    {"copy", 1, "strip-user-ids: copy_file: No space left on device: ", holder::save},
    {"open_backup", 1, "strip-user-ids: open: Permission denied: ", holder::save},
    {"read_backup", 1, "strip-user-ids: read: Input/output error: ", holder::save},
    {"open_save", 2,
     "strip-user-ids: open for writing, save left as it was: Permission denied: ", holder::save},
    {"flush", 1, "strip-user-ids: flush: Input/output error: ", holder::save},
    {"flush_folder", 1, "strip-user-ids: flush: Input/output error: ", holder::save},
    {"truncate", 1, "strip-user-ids: write: Input/output error: ", holder::backup},
    {"write_middle", 1, "strip-user-ids: write: No space left on device: ", holder::backup},
    {"write_final", 1, "strip-user-ids: write: Input/output error: ", holder::backup},
    {"close_save", 1, "strip-user-ids: write: Input/output error: ", holder::backup},
};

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

  program_run result = run_program({{"USERPROFILE", std::nullopt},
                                    {"XDG_CONFIG_HOME", temp.path().native()},
                                    {"LD_PRELOAD", FAULT_SHIM},
                                    {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                    {"STRIP_USER_IDS_FAULT", c.step}},
                                   temp.path());
  EXPECT_EQ(result.status, c.status) << result.err;
  fs::path keeper = c.original_in == holder::save ? save : backup;
  EXPECT_EQ(read_bytes(keeper), original) << "the original is gone from " << keeper;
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
                           return std::string(info.param.step);
                         });

TEST(FailurePoint, WithoutAFaultTheShimChangesNothing) {
  temp_folder temp;
  fs::path save = temp.path() / "StardewValley" / "Saves" / "A_1" / "A_1";
  write_bytes(save, original_save());
  program_run result = run_program({{"USERPROFILE", std::nullopt},
                                    {"XDG_CONFIG_HOME", temp.path().native()},
                                    {"LD_PRELOAD", FAULT_SHIM},
                                    {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                    {"STRIP_USER_IDS_FAULT", "none"}},
                                   temp.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_bytes(save), stripped(original_save()));
}

// A real full disk: a small file system mounted in a user and mount namespace of the test's own.
TEST(FailurePoint, FullDiskDuringTheCopyLeavesTheSaveWhole) {
  if (std::system("unshare -Urm true >/dev/null 2>&1") != 0) {
    if (std::getenv("CI")) FAIL() << "unshare -Urm is not allowed here";
    GTEST_SKIP() << "this system doesn't let a user make a mount namespace";
  }
  temp_folder temp;
  std::string original(120'000, 'x');
  original += "<userID>1</userID>";
  write_bytes(temp.path() / "original", original);
  fs::create_directories(temp.path() / "mnt");
  setenv("T", temp.path().c_str(), 1);
  setenv("PROGRAM", PROGRAM_PATH, 1);
  const char* script =
      "unshare -Urm sh -c '"
      "mount -t tmpfs -o size=192k tmpfs \"$T/mnt\" || exit 99; "
      "s=\"$T/mnt/AppData/Roaming/StardewValley/Saves/A_1\"; mkdir -p \"$s\"; "
      "cp \"$T/original\" \"$s/A_1\"; "
      "USERPROFILE=\"$T/mnt\" \"$PROGRAM\" 2>\"$T/err\" </dev/null; echo $? >\"$T/status\"; "
      "cp \"$s/A_1\" \"$T/save_after\"'";
  int status = std::system(script);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string err = read_bytes(temp.path() / "err");
  EXPECT_EQ(read_bytes(temp.path() / "status"), "1\n");
  EXPECT_EQ(err.rfind("strip-user-ids: copy_file: No space left on device: ", 0), 0u) << err;
  EXPECT_EQ(read_bytes(temp.path() / "save_after"), original);
}

}  // namespace
