// What only Windows shows: the walk's rule for links, attributes, wide names and environment,
// sharing, and messages written where no console is.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "platform-win32.h"
#include "strip_user_ids.h"
#include "test_support.h"

namespace {

bool under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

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

TEST(Rewrite, HiddenBackupIsACopyFailure) {
  if (under_wine()) GTEST_SKIP() << "Windows only: Wine overwrites a hidden file with CopyFileW";
  temp_folder temp;
  fs::path save = temp.path() / "A_1", backup = temp.path() / "A_1.bak";
  write_bytes(save, "<userID>1</userID>");
  write_bytes(backup, "older");
  SetFileAttributesW(backup.c_str(), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_THROW(strip_user_id(save), fs::filesystem_error);
  EXPECT_EQ(read_bytes(save), "<userID>1</userID>");
  SetFileAttributesW(backup.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(read_bytes(backup), "older");
}

}  // namespace
