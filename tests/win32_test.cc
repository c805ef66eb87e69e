// What only Windows shows: the walk's rule for links, attributes, wide names and environment,
// sharing, and messages written where no console is.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "platform-win32.h"
#include "strip_user_ids.h"
#include "test_support.h"

namespace {

struct rule_case {
  const char* name;
  DWORD attributes, tag;
  status_source status;
  bool enter;
};

void PrintTo(const rule_case& c, std::ostream* out) { *out << c.name; }

constexpr DWORD dir = FILE_ATTRIBUTE_DIRECTORY, reparse = FILE_ATTRIBUTE_REPARSE_POINT;

const rule_case rule_cases[] = {
    {"file", FILE_ATTRIBUTE_ARCHIVE, 0, status_source::listing, false},
    {"hidden_system_file", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, 0, status_source::listing,
     false},
    {"folder", dir, 0, status_source::listing, true},
    {"hidden_folder", dir | FILE_ATTRIBUTE_HIDDEN, 0, status_source::listing, true},
    {"folder_link", dir | reparse, IO_REPARSE_TAG_SYMLINK, status_source::target, false},
    {"junction", dir | reparse, IO_REPARSE_TAG_MOUNT_POINT, status_source::target, false},
    {"file_link", reparse, IO_REPARSE_TAG_SYMLINK, status_source::target, false},
    {"cloud_folder", dir | reparse, 0x9000601AL /* IO_REPARSE_TAG_CLOUD_6 */, status_source::target,
     true},
    {"deduplicated_file", reparse, 0x80000013L /* IO_REPARSE_TAG_DEDUP */, status_source::target,
     false},
    {"untagged_folder", dir | reparse, 0, status_source::target, true},  // a Unix link under Wine
};

class Rule : public testing::TestWithParam<rule_case> {};

TEST_P(Rule, DecidesWhereTheStatusComesFromAndWhetherToEnter) {
  entry_rule rule = rule_for(GetParam().attributes, GetParam().tag);
  EXPECT_EQ(rule.status, GetParam().status);
  EXPECT_EQ(rule.enter, GetParam().enter);
}

INSTANTIATE_TEST_SUITE_P(Cases, Rule, testing::ValuesIn(rule_cases),
                         [](const testing::TestParamInfo<rule_case>& info) {
                           return std::string(info.param.name);
                         });

TEST(Walk, ListsHiddenAndSystemEntries) {
  temp_folder temp;
  fs::path saves = temp.path() / "Saves";
  write_bytes(saves / "Hidden_1" / "Hidden_1", "x");
  write_bytes(saves / "System_2", "x");
  SetFileAttributesW((saves / "Hidden_1").c_str(), FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesW((saves / "Hidden_1" / "Hidden_1").c_str(), FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesW((saves / "System_2").c_str(), FILE_ATTRIBUTE_SYSTEM);
  std::vector<fs::path> found = find_save_files(saves);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<fs::path>{saves / "Hidden_1" / "Hidden_1", saves / "System_2"}));
}

TEST(Walk, FileInPlaceOfTheSavesFolderIsAFailureNamingIt) {
  temp_folder temp;
  write_bytes(temp.path() / "Saves", "x");
  try {
    find_save_files(temp.path() / "Saves");
    FAIL() << "no failure";
  } catch (const fs::filesystem_error& failure) {
    EXPECT_EQ(failure.path1(), temp.path() / "Saves");
  }
}

TEST(Location, UnsetProfileIsAFailure) {
  temp_folder temp;
  program_run result = run_program({{"USERPROFILE", std::nullopt}}, temp.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "strip-user-ids: can't tell where the saves are: USERPROFILE is not set\n");
}

TEST(Location, EmptyProfileLooksFromTheRootOfTheDrive) {
  temp_folder temp;
  program_run result = run_program({{"USERPROFILE", L""}}, temp.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.ends_with(": '\\AppData\\Roaming\\StardewValley\\Saves'\n")) << result.err;
}

TEST(WideNames, ProfileAndFarmNamedOutsideTheCodePageAreRewritten) {
  temp_folder temp;
  fs::path profile = temp.path() / L"Zażółć 農場 \U0001F414";
  fs::path saves = profile / "AppData" / "Roaming" / "StardewValley" / "Saves";
  fs::path save = saves / L"農場_123" / L"農場_123";
  fs::path other = saves / L"Ферма_9" / L"Ферма_9";
  write_bytes(save, "<userID>123</userID>");
  write_bytes(other, "<userID>9</userID>");
  write_bytes(saves / L"農場_123" / L"SaveGameInfo", "<userID>1</userID>");
  program_run result = run_program({{"USERPROFILE", profile.native()}}, temp.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_bytes(save), "<userID />");
  EXPECT_EQ(read_bytes(other), "<userID />");
  EXPECT_EQ(read_bytes(fs::path(save) += L".bak"), "<userID>123</userID>");
  EXPECT_EQ(read_bytes(saves / L"農場_123" / L"SaveGameInfo"), "<userID>1</userID>");
}

TEST(Messages, GoOutAsUtf8WhenNoConsoleIsAttached) {
  temp_folder temp;
  fs::path profile = temp.path() / L"プロフィール \U0001F600";
  program_run result = run_program({{"USERPROFILE", profile.native()}}, temp.path());
  EXPECT_EQ(result.status, 1);
  std::string expected_path = utf8(profile / "AppData" / "Roaming" / "StardewValley" / "Saves");
  EXPECT_TRUE(result.err.ends_with(": '" + expected_path + "'\n")) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
}

TEST(Sharing, SaveHeldOpenByAnotherProgramIsRewritten) {
  temp_folder temp;
  fs::path profile = temp.path() / "profile";
  fs::path save = profile / "AppData" / "Roaming" / "StardewValley" / "Saves" / "A_1" / "A_1";
  write_bytes(save, "<a><userID>123</userID></a>");
  HANDLE held =
      CreateFileW(save.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  program_run result = run_program({{"USERPROFILE", profile.native()}}, temp.path());
  char seen[64] = {};
  DWORD got = 0;
  ReadFile(held, seen, sizeof seen, &got, nullptr);
  CloseHandle(held);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(std::string(seen, got), "<a><userID /></a>");
  EXPECT_EQ(read_bytes(fs::path(save) += L".bak"), "<a><userID>123</userID></a>");
}

TEST(Sharing, SaveHeldWithoutSharingIsACopyFailure) {
  temp_folder temp;
  fs::path save = temp.path() / "A_1";
  write_bytes(save, "<userID>1</userID>");
  HANDLE held = CreateFileW(save.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_THROW(strip_user_id(save), fs::filesystem_error);
  CloseHandle(held);
  EXPECT_EQ(read_bytes(save), "<userID>1</userID>");
}

fs::path saves_of(const fs::path& profile) {
  return profile / "AppData" / "Roaming" / "StardewValley" / "Saves";
}

TEST(Rewrite, HiddenSaveGetsAHiddenBackupThatTheNextRunReplaces) {
  temp_folder temp;
  fs::path save = saves_of(temp.path() / "profile") / "A_1" / "A_1";
  fs::path backup = fs::path(save) += L".bak";
  write_bytes(save, "<userID>1</userID><userID>2</userID>");
  SetFileAttributesW(save.c_str(), FILE_ATTRIBUTE_HIDDEN);
  for (int run = 0; run < 2; ++run) {
    program_run result =
        run_program({{"USERPROFILE", (temp.path() / "profile").native()}}, temp.path());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(GetFileAttributesW(backup.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  }
  EXPECT_EQ(read_bytes(save), "<userID /><userID />");
  EXPECT_EQ(read_bytes(backup), "<userID /><userID />");  // the save as the first run left it
}

TEST(Rewrite, BackupHeldWithoutSharingIsKeptWithItsSave) {
  temp_folder temp;
  fs::path saves = saves_of(temp.path() / "profile");
  fs::path save = saves / "A_1" / "A_1", other = saves / "B_2" / "B_2";
  fs::path backup = fs::path(save) += L".bak";
  write_bytes(save, "<userID>1</userID>");
  write_bytes(other, "<userID>2</userID>");
  write_bytes(backup, "older");
  HANDLE held = CreateFileW(backup.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  program_run result =
      run_program({{"USERPROFILE", (temp.path() / "profile").native()}}, temp.path());
  CloseHandle(held);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "strip-user-ids: replace backup, save left as it was: another program has "
            "its backup open: '" +
                utf8(save) + "'; its backup, kept as it is: '" + utf8(backup) + "'\n");
  EXPECT_EQ(read_bytes(save), "<userID>1</userID>");
  EXPECT_EQ(read_bytes(backup), "older");
  EXPECT_EQ(read_bytes(other), "<userID />");
}

TEST(Rewrite, SaveLockedByAnotherProgramIsLeftAsItWas) {
  temp_folder temp;
  fs::path saves = saves_of(temp.path() / "profile");
  fs::path save = saves / "A_1" / "A_1";
  write_bytes(save, "<userID>1</userID>");
  HANDLE held =
      CreateFileW(save.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  OVERLAPPED start{};
  ASSERT_TRUE(LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &start));
  program_run result =
      run_program({{"USERPROFILE", (temp.path() / "profile").native()}}, temp.path());
  UnlockFileEx(held, 0, 1, 0, &start);
  CloseHandle(held);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "strip-user-ids: lock, save left as it was: another program has locked "
            "it; close the game and run again: '" +
                utf8(save) + "'\n");
  EXPECT_EQ(read_bytes(save), "<userID>1</userID>");
  EXPECT_EQ(read_bytes(fs::path(save) += L".bak"), "<userID>1</userID>");
}

TEST(Rewrite, BackupPathFoldedOntoAnotherSaveLeavesTheSaveAsItWas) {
  // Windows folds letter case: Farm's backup path Farm.bak is the player's Farm.BAK.
  temp_folder temp;
  fs::path saves = saves_of(temp.path() / "profile");
  fs::path save = saves / "Farm" / "Farm", other = saves / "Farm" / "Farm.BAK";
  write_bytes(save, "<userID>1</userID>");
  write_bytes(other, "<userID>2</userID>");
  program_run result =
      run_program({{"USERPROFILE", (temp.path() / "profile").native()}}, temp.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "strip-user-ids: back up, save left as it was: its backup path is "
            "another save: '" +
                utf8(save) + "'; the other save: '" + utf8(other) + "'\n");
  EXPECT_EQ(read_bytes(save), "<userID>1</userID>");
  EXPECT_EQ(read_bytes(other), "<userID />");
  EXPECT_EQ(read_bytes(fs::path(other) += L".bak"), "<userID>2</userID>");
}

TEST(Concurrency, FolderHeldByAnotherRunIsLeftAlone) {
  temp_folder temp;
  fs::path saves = saves_of(temp.path() / "profile");
  fs::path save = saves / "A_1" / "A_1";
  write_bytes(save, "<userID>1</userID>");
  std::error_code error;
  {
    // Held here as a run holds it; a path of another spelling leads to the same folder.
    file held = lock_folder(saves / L"A_1" / L"..", error);
    ASSERT_FALSE(error) << error.message();
    program_run result =
        run_program({{"USERPROFILE", (temp.path() / "profile").native()}}, temp.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "strip-user-ids: lock: another run of strip-user-ids is working on "
              "this folder: '" +
                  utf8(saves) + "'\n");
    EXPECT_EQ(read_bytes(save), "<userID>1</userID>");
    EXPECT_FALSE(fs::exists(fs::path(save) += L".bak"));
  }
  program_run result =
      run_program({{"USERPROFILE", (temp.path() / "profile").native()}}, temp.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_bytes(save), "<userID />");
}

}  // namespace
