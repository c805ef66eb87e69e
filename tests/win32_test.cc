// What only Windows shows: the walk's rule for links, attributes, wide names and environment,
// sharing, and messages written where no console is.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <variant>

#include "find_save_files.h"
#include "outcome.h"
#include "own_files.h"
#include "platform-win32.h"
#include "run_failure.h"
#include "test_support.h"
#include "vocabulary.h"

namespace {

// A file that another program holds open with `access`, sharing it with others for `share`, until
// it is closed or destroyed. `path` is taken as it is, in its `\\?\` form where it has one.
class held_file {
 public:
  held_file(const fs::path& path, DWORD access, DWORD share)
      : handle_(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~held_file() { close(); }
  held_file(const held_file&) = delete;
  held_file& operator=(const held_file&) = delete;
  bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE handle() const { return handle_; }
  void close() {
    if (is_open()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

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

INSTANTIATE_TEST_SUITE_P(Cases, Rule, testing::ValuesIn(rule_cases), case_name());

TEST(Walk, ListsHiddenAndSystemEntries) {
  temp_folder temp;
  fs::path saves = temp.path() / "Saves";
  write_bytes(saves / "Hidden_1" / "Hidden_1", "x");
  write_bytes(saves / "System_2", "x");
  SetFileAttributesW((saves / "Hidden_1").c_str(), FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesW((saves / "Hidden_1" / "Hidden_1").c_str(), FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesW((saves / "System_2").c_str(), FILE_ATTRIBUTE_SYSTEM);
  std::vector<fs::path> found = find_save_files(saves).saves;
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<fs::path>{saves / "Hidden_1" / "Hidden_1", saves / "System_2"}));
}

TEST(Walk, FileInPlaceOfTheSavesFolderIsAFailureNamingIt) {
  temp_folder temp;
  write_bytes(temp.path() / "Saves", "x");
  try {
    find_save_files(temp.path() / "Saves");
    FAIL() << "no failure";
  } catch (const run_failure& failure) {
    EXPECT_EQ(failure.file(), temp.path() / "Saves");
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
  EXPECT_TRUE(
      result.err.ends_with(": \"\\AppData\\Roaming\\StardewValley\\Saves\"" + no_saves_folder_hint))
      << result.err;
}

TEST(WideNames, ProfileAndFarmNamedOutsideTheCodePageAreRewritten) {
  temp_folder temp;
  fs::path profile = temp.path() / L"Zażółć 農場 \U0001F414";
  fs::path saves = saves_of(profile);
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
  std::string expected_path = utf8(saves_of(profile));
  EXPECT_TRUE(result.err.ends_with(": \"" + expected_path + "\"" + no_saves_folder_hint))
      << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
}

TEST(Sharing, SaveHeldOpenByAnotherProgramIsRewritten) {
  temp_folder temp;
  fs::path profile = temp.path() / "profile";
  fs::path save = saves_of(profile) / "A_1" / "A_1";
  write_bytes(save, "<a><userID>123</userID></a>");
  held_file held(save, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(held.is_open());
  program_run result = run_program({{"USERPROFILE", profile.native()}}, temp.path());
  char seen[64] = {};
  DWORD got = 0;
  ReadFile(held.handle(), seen, sizeof seen, &got, nullptr);
  held.close();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(std::string(seen, got), "<a><userID /></a>");
  EXPECT_EQ(read_bytes(fs::path(save) += L".bak"), "<a><userID>123</userID></a>");
}

TEST(Sharing, SaveHeldWithoutSharingIsLeftAsItWas) {
  temp_folder temp;
  fs::path save = temp.path() / "A_1";
  write_bytes(save, "<userID>1</userID>");
  held_file held(save, GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_TRUE(held.is_open());
  left_as_it_was left = std::get<left_as_it_was>(strip_one(save));
  held.close();
  EXPECT_EQ(left.step, operation::open_for_writing);
  EXPECT_EQ(left.why, run_error::save_held);
  EXPECT_EQ(read_bytes(save), "<userID>1</userID>");
  EXPECT_FALSE(fs::exists(fs::path(save) += L".bak"));
}

// The program run on the profile "profile" in `temp`, its outputs kept in `temp`.
program_run run_on_profile(const temp_folder& temp) {
  return run_program({{"USERPROFILE", (temp.path() / "profile").native()}}, temp.path());
}

TEST(Rewrite, HiddenSaveGetsAHiddenBackupThatTheNextRunKeeps) {
  temp_folder temp;
  fs::path save = saves_of(temp.path() / "profile") / "A_1" / "A_1";
  fs::path backup = fs::path(save) += L".bak";
  write_bytes(save, "<userID>1</userID><userID>2</userID>");
  SetFileAttributesW(save.c_str(), FILE_ATTRIBUTE_HIDDEN);
  for (int run = 0; run < 2; ++run) {
    program_run result = run_on_profile(temp);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(GetFileAttributesW(backup.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  }
  EXPECT_EQ(read_bytes(save), "<userID /><userID />");
  EXPECT_EQ(read_bytes(backup), "<userID>1</userID><userID>2</userID>");
}

TEST(Rewrite, PlayersFileAtTheBackupPathInAnotherCaseIsNamedAndNeitherFileTouched) {
  // Windows folds letter case: Ann_1's backup path Ann_1.bak opens the player's Ann_1.BAK, which
  // is no save either. Both programs leave both files, and name that one.
  temp_folder temp;
  fs::path saves = saves_of(temp.path() / "profile");
  fs::path save = saves / "Ann_1" / "Ann_1", other = saves / "Ann_1" / "Ann_1.BAK";
  write_bytes(save, "<userID>1</userID>");
  write_bytes(other, "<userID>2</userID>");
  for (bool undo : {false, true}) {
    SCOPED_TRACE(undo ? "undo" : "run");
    program_run result = run_program({{"USERPROFILE", (temp.path() / "profile").native()}},
                                     temp.path(), {}, undo ? undo_program_path() : program_path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, spelt_otherwise_line(undo, save, other));
    EXPECT_EQ(read_bytes(save), "<userID>1</userID>");
    EXPECT_EQ(read_bytes(other), "<userID>2</userID>");
    EXPECT_EQ(names_in(save.parent_path()), sorted({"Ann_1", "Ann_1.BAK"}));
  }
}

TEST(FindSaveFiles, NamesPassedOverInAnotherCaseAreNoSaves) {
  // In a folder that folds letter case, as every Windows folder does.
  temp_folder temp;
  fs::path farm = temp.path() / "Saves" / "Farm_1";
  for (const wchar_t* name :
       {L"Farm_1", L"Farm_1.BAK", L"Farm_1_OLD", L"cloud.VDF", L"SAVEGAMEINFO", L"x.BAK.txt"})
    write_bytes(farm / name, "x");
  EXPECT_TRUE(folds_letter_case(farm / L"Farm_1"));
  saves_found found = find_save_files(temp.path() / "Saves");
  EXPECT_EQ(sorted(found.saves), sorted({farm / L"Farm_1", farm / L"x.BAK.txt"}));
  EXPECT_EQ(sorted(found.spelt_otherwise), sorted({farm / L"Farm_1.BAK", farm / L"Farm_1_OLD",
                                                   farm / L"cloud.VDF", farm / L"SAVEGAMEINFO"}));
}

// A file that another program has mapped into its memory, as a reader or an indexer may, until
// destroyed; its handle shares everything and is closed at once, the mapping holds the file.
class mapped_file {
 public:
  explicit mapped_file(const fs::path& path) {
    held_file opened(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (opened.is_open())
      mapping_ = CreateFileMappingW(opened.handle(), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping_) view_ = MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0);
  }
  ~mapped_file() {
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
  }
  mapped_file(const mapped_file&) = delete;
  mapped_file& operator=(const mapped_file&) = delete;
  bool is_mapped() const { return view_ != nullptr; }

 private:
  HANDLE mapping_ = nullptr;
  void* view_ = nullptr;
};

TEST(Sharing, MappedSaveOrBackupIsOneSavesTroubleAndTheRunGoesOn) {
  for (bool backup_mapped : {false, true}) {
    temp_folder temp;
    fs::path saves = saves_of(temp.path() / "profile");
    write_bytes(saves / "A_1" / "A_1", "x");
    write_bytes(saves / "B_2" / "B_2", "x");
    std::vector<fs::path> order = find_save_files(saves).saves;
    ASSERT_EQ(order.size(), 2u);
    // The first save that the walk lists meets the mapping; the second must still be done.
    fs::path save = order[0], other = order[1], backup = fs::path(save) += L".bak";
    write_bytes(save, "<userID>1</userID>");
    write_bytes(other, "<userID>2</userID>");
    write_bytes(backup, "an older backup");
    std::string why = backup_mapped ? "replace backup, save left as it was: another program has "
                                      "its backup open"
                                    : "write, save left as it was: another program has it mapped "
                                      "into memory; close that program, then run again";
    {
      mapped_file mapped(backup_mapped ? backup : save);
      ASSERT_TRUE(mapped.is_mapped()) << GetLastError();
      program_run result = run_on_profile(temp);
      EXPECT_EQ(result.status, 2) << result.err;
      EXPECT_EQ(result.err, "strip-user-ids: " + why + ": " + shown(save) +
                                "; its backup, kept as it is: " + shown(backup) + "\n");
      EXPECT_EQ(read_bytes(save), "<userID>1</userID>");
      EXPECT_EQ(read_bytes(backup), backup_mapped ? "an older backup" : "<userID>1</userID>");
      EXPECT_FALSE(fs::exists(mark_path_of(save)));
      EXPECT_EQ(read_bytes(other), "<userID />");
    }
    program_run next = run_on_profile(temp);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(read_bytes(save), "<userID />");
    EXPECT_EQ(read_bytes(backup), "<userID>1</userID>");
  }
}

TEST(Interrupted, MarkedSaveWhoseBackupAnotherProgramHoldsIsLeftAsItWas) {
  temp_folder temp;
  fs::path save = saves_of(temp.path() / "profile") / "A_1" / "A_1";
  fs::path backup = fs::path(save) += L".bak";
  write_bytes(save, "<userID />");
  write_bytes(mark_path_of(save), "");
  write_bytes(backup, "<userID>1</userID>");
  held_file held(backup, GENERIC_READ | DELETE, 0);
  ASSERT_TRUE(held.is_open());
  program_run result = run_on_profile(temp);
  held.close();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "strip-user-ids: finish rewrite, save left as it was: another program has its backup "
            "open: " +
                shown(save) + "; its backup: " + shown(backup) + "\n");
  EXPECT_EQ(read_bytes(save), "<userID />");
  EXPECT_TRUE(fs::exists(mark_path_of(save)));
  // Let go, the next run finishes the rewrite.
  EXPECT_EQ(run_on_profile(temp).status, 0);
  EXPECT_EQ(read_bytes(backup), "<userID>1</userID>");
  EXPECT_FALSE(fs::exists(mark_path_of(save)));
}

TEST(Concurrency, FolderHeldByAnotherRunIsLeftAlone) {
  temp_folder temp;
  fs::path saves = saves_of(temp.path() / "profile");
  fs::path save = saves / "A_1" / "A_1";
  write_bytes(save, "<userID>1</userID>");
  std::error_code error;
  {
    // Held here as a run holds it; a path of another spelling leads to the same folder.
    file held;
    error = open_folder(saves / L"A_1" / L"..", held);
    if (!error) error = lock_folder(held);
    ASSERT_FALSE(error) << error.message();
    program_run result = run_on_profile(temp);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "strip-user-ids: lock: another run of strip-user-ids is working on "
              "this folder: " +
                  shown(saves) + "\n");
    EXPECT_EQ(read_bytes(save), "<userID>1</userID>");
    EXPECT_FALSE(fs::exists(fs::path(save) += L".bak"));
  }
  program_run result = run_on_profile(temp);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_bytes(save), "<userID />");
}

// Paths as Win32 takes them when they start with \\?\: names as they are spelled, any length.
// The tests make with them what a plain path can't reach.
std::wstring verbatim(const fs::path& path) { return L"\\\\?\\" + path.native(); }

void make_folder(const fs::path& path) {
  ASSERT_TRUE(CreateDirectoryW(verbatim(path).c_str(), nullptr) ||
              GetLastError() == ERROR_ALREADY_EXISTS)
      << utf8(path) << ": error " << GetLastError();
}

void write_verbatim(const fs::path& path, std::string_view bytes) {
  HANDLE out = CreateFileW(verbatim(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE) << utf8(path) << ": error " << GetLastError();
  DWORD written = 0;
  WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(out);
}

std::string read_verbatim(const fs::path& path) {
  HANDLE in = CreateFileW(verbatim(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes(1 << 16, '\0');
  DWORD got = 0;
  ReadFile(in, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(in);
  bytes.resize(got);
  return bytes;
}

// Removes what is below `dir`, by verbatim paths, so that the temporary folder can go.
void remove_verbatim(const fs::path& dir) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((verbatim(dir) + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    fs::path below = dir / name;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      remove_verbatim(below);
      RemoveDirectoryW(verbatim(below).c_str());
    } else {
      SetFileAttributesW(verbatim(below).c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(verbatim(below).c_str());
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

struct path_case {
  const char* name;
  std::wstring path;      // "@" stands for the current folder, "%" for its drive ("C:")
  std::wstring expected;  // the same
};

void PrintTo(const path_case& c, std::ostream* out) { *out << c.name; }

const std::wstring long_name(120, L'n');

const path_case path_cases[] = {
    {"drive", L"C:\\Users\\Ann", L"\\\\?\\C:\\Users\\Ann"},
    {"drive_root", L"C:\\", L"\\\\?\\C:\\"},
    {"doubled_separator", L"C:\\Users\\Ann\\\\AppData", L"\\\\?\\C:\\Users\\Ann\\AppData"},
    {"forward_slashes", L"C:/Users/Ann/AppData/", L"\\\\?\\C:\\Users\\Ann\\AppData"},
    {"dot_and_dot_dot", L"C:\\Users\\.\\Bob\\..\\Ann", L"\\\\?\\C:\\Users\\Ann"},
    {"dot_dot_above_the_root", L"C:\\..\\..\\Ann", L"\\\\?\\C:\\Ann"},
    {"unc", L"\\\\server\\share\\Users\\Ann", L"\\\\?\\UNC\\server\\share\\Users\\Ann"},
    {"unc_forward_and_doubled", L"//server/share//Ann/", L"\\\\?\\UNC\\server\\share\\Ann"},
    {"unc_dot_dot_stays_in_the_share", L"\\\\server\\share\\..\\Ann",
     L"\\\\?\\UNC\\server\\share\\Ann"},
    {"verbatim", L"\\\\?\\C:\\Users\\Ann", L"\\\\?\\C:\\Users\\Ann"},
    {"verbatim_trailing_separator", L"\\\\?\\C:\\Users\\Ann\\", L"\\\\?\\C:\\Users\\Ann"},
    {"verbatim_doubled_separator", L"\\\\?\\C:\\Users\\Ann\\\\AppData",
     L"\\\\?\\C:\\Users\\Ann\\AppData"},
    {"verbatim_unc", L"\\\\?\\UNC\\server\\share\\\\Ann", L"\\\\?\\UNC\\server\\share\\Ann"},
    {"names_ending_in_dot_or_space", L"C:\\Saves\\Farm.\\trsp \\Farm..",
     L"\\\\?\\C:\\Saves\\Farm.\\trsp \\Farm.."},
    {"three_dots_is_a_name", L"C:\\Saves\\...", L"\\\\?\\C:\\Saves\\..."},
    {"relative", L"Ann\\AppData", L"\\\\?\\@\\Ann\\AppData"},
    {"relative_doubled", L".\\Ann\\\\AppData", L"\\\\?\\@\\Ann\\AppData"},
    {"empty", L"", L"\\\\?\\@"},
    {"rooted", L"\\AppData\\Roaming", L"\\\\?\\%\\AppData\\Roaming"},
    {"drive_relative", L"%Ann", L"\\\\?\\@\\Ann"},
    {"long", L"C:\\" + long_name + L"\\" + long_name + L"\\" + long_name,
     L"\\\\?\\C:\\" + long_name + L"\\" + long_name + L"\\" + long_name},
};

class SystemPath : public testing::TestWithParam<path_case> {};

TEST_P(SystemPath, IsAbsoluteVerbatimAndKeepsEveryName) {
  temp_folder temp;
  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(SetCurrentDirectoryW(temp.path().c_str()));
  std::wstring here = temp.path().native(), drive = here.substr(0, 2);
  auto fill = [&](std::wstring text) {
    for (std::size_t at; (at = text.find_first_of(L"@%")) != std::wstring::npos;)
      text.replace(at, 1, text[at] == L'@' ? here : drive);
    return text;
  };
  std::wstring converted = system_path(fill(GetParam().path));
  SetCurrentDirectoryW(before);
  EXPECT_EQ(utf8(converted), utf8(fill(GetParam().expected)));
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemPath, testing::ValuesIn(path_cases), case_name());

TEST(ExactNames, NamesThatPlainPathsWouldChangeAreEachTheirOwnSave) {
  temp_folder temp;
  fs::path profile = temp.path() / "profile", saves = saves_of(profile);
  fs::create_directories(saves);
  std::map<fs::path, std::string> saves_made;
  for (const wchar_t* folder : {L"Farm", L"Farm."}) {
    make_folder(saves / folder);
    saves_made[saves / folder / L"Farm"] = "<userID>1</userID>" + utf8(folder);
  }
  make_folder(saves / L"Loose");
  for (const wchar_t* file : {L"Farm", L"Farm.", L"trsp ", L"Farm "})
    saves_made[saves / L"Loose" / file] = "<userID>2</userID>" + utf8(file);
  for (const auto& [save, bytes] : saves_made) write_verbatim(save, bytes);
  program_run result = run_program({{"USERPROFILE", profile.native()}}, temp.path());
  EXPECT_EQ(result.status, 0) << result.err;
  for (const auto& [save, bytes] : saves_made) {
    EXPECT_EQ(read_verbatim(save), stripped(bytes)) << utf8(save);
    EXPECT_EQ(read_verbatim(fs::path(save) += L".bak"), bytes) << utf8(save);
  }
  remove_verbatim(temp.path());
}

TEST(ExactNames, ProfileInVerbatimFormWithATrailingSeparatorWorks) {
  temp_folder temp;
  fs::path profile = temp.path() / "profile";
  fs::path save = saves_of(profile) / "A_1" / "A_1";
  write_bytes(save, "<userID>1</userID>");
  program_run result = run_program({{"USERPROFILE", verbatim(profile) + L"\\"}}, temp.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_bytes(save), "<userID />");
  EXPECT_EQ(read_bytes(fs::path(save) += L".bak"), "<userID>1</userID>");
}

TEST(LongPaths, SavesPastTheOldLimitAreRewrittenAndNamedPlainly) {
  temp_folder temp;
  fs::path profile = temp.path() / "profile", saves = saves_of(profile);
  fs::create_directories(saves);
  // One save of more than 300 characters; one of 257, whose backup passes 260.
  fs::path deep = saves / std::wstring(100, L'a') / std::wstring(100, L'b');
  make_folder(deep.parent_path());
  make_folder(deep);
  fs::path deep_save = deep / L"Farm_1";
  std::size_t room = 257 - (saves.native().size() + 2);
  ASSERT_GT(room, 10u) << "the temporary folder is too deep for this case";
  fs::path edge_save = saves / std::wstring(room - 6, L'c') / L"Farm_2";
  make_folder(edge_save.parent_path());
  ASSERT_GT(deep_save.native().size(), 300u);
  ASSERT_EQ(edge_save.native().size(), 257u);
  write_verbatim(deep_save, "<userID>1</userID>");
  write_verbatim(edge_save, "<userID>2</userID>");
  program_run result = run_program({{"USERPROFILE", profile.native()}}, temp.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_verbatim(deep_save), "<userID />");
  EXPECT_EQ(read_verbatim(fs::path(deep_save) += L".bak"), "<userID>1</userID>");
  EXPECT_EQ(read_verbatim(edge_save), "<userID />");
  EXPECT_EQ(read_verbatim(fs::path(edge_save) += L".bak"), "<userID>2</userID>");

  // A message about such a save names it as the folder does, without the \\?\ form.
  write_verbatim(deep_save, "<userID>1</userID>");
  held_file held(verbatim(fs::path(deep_save) += L".bak"), GENERIC_READ, 0);
  ASSERT_TRUE(held.is_open());
  result = run_program({{"USERPROFILE", profile.native()}}, temp.path());
  held.close();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "strip-user-ids: replace backup, save left as it was: another program has "
            "its backup open: " +
                shown(deep_save) +
                "; its backup, kept as it is: " + shown(fs::path(deep_save) += L".bak") + "\n");
  remove_verbatim(temp.path());
}

// Each program of the download: its name, and what Explorer's Properties say it does.
struct program_case {
  const char* name;
  fs::path (*path)();
  std::string description;
};

void PrintTo(const program_case& c, std::ostream* out) { *out << c.name; }

const program_case program_cases[] = {
    {"strip-user-ids", program_path, PROJECT_DESCRIPTION_TEXT},
    {"strip-user-ids-undo", undo_program_path, "Puts back the saves that strip-user-ids changed"},
};

class Executable : public testing::TestWithParam<program_case> {};

TEST_P(Executable, CarriesItsManifestAndVersionAndNoFaultSeam) {
  fs::path program = GetParam().path();
  // The seam of the test build is not in what ships.
  EXPECT_EQ(read_bytes(program).find("STRIP_USER_IDS_FAULT"), std::string::npos);
  HMODULE image = LoadLibraryExW(program.c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr) << "error " << GetLastError();
  HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no manifest";
  std::string manifest(static_cast<const char*>(LockResource(LoadResource(image, found))),
                       SizeofResource(image, found));
  FreeLibrary(image);
  for (const char* part : {"level=\"asInvoker\"", ">true</longPathAware>",
                           "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"})
    EXPECT_NE(manifest.find(part), std::string::npos) << part << " in " << manifest;
  // Each program's manifest describes that program, as its version resource does.
  EXPECT_NE(manifest.find("<description>" + GetParam().description + "</description>"),
            std::string::npos)
      << manifest;

  DWORD ignored = 0, size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version resource";
  std::vector<char> version(size);
  ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, version.data()));
  auto value = [&](const wchar_t* name) {
    void* text = nullptr;
    UINT length = 0;
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(version.data(), query.c_str(), &text, &length) || length == 0)
      return std::string();
    return utf8(std::wstring(static_cast<const wchar_t*>(text), length - 1));
  };
  EXPECT_EQ(value(L"ProductName"), GetParam().name);
  EXPECT_EQ(value(L"OriginalFilename"), std::string(GetParam().name) + ".exe");
  EXPECT_EQ(value(L"ProductVersion"), PROJECT_VERSION_TEXT);
  EXPECT_EQ(value(L"FileVersion"), PROJECT_VERSION_TEXT);
  EXPECT_EQ(value(L"FileDescription"), GetParam().description);
  EXPECT_EQ(value(L"CompanyName"), PROJECT_AUTHORS_TEXT);
  EXPECT_EQ(value(L"LegalCopyright"), PROJECT_COPYRIGHT_TEXT);
}

INSTANTIATE_TEST_SUITE_P(Programs, Executable, testing::ValuesIn(program_cases), case_name());

TEST(Messages, UnpairedSurrogateInTheProfileIsShownEscaped) {
  temp_folder temp;
  std::wstring profile = temp.path().native() + L"\\x" + wchar_t(0xD800) + L"y";
  program_run result = run_program({{"USERPROFILE", profile}}, temp.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.rfind("strip-user-ids: list the saves folder: ", 0), 0u) << result.err;
  EXPECT_NE(result.err.find(": \"" + utf8(temp.path()) +
                            "\\x\"\\uD800\"y\\AppData\\Roaming\\StardewValley\\Saves\""),
            std::string::npos)
      << result.err;
}

// Messages show every name exactly, in double quotes as Explorer's "Copy as path" gives it: each
// UTF-16 unit that is not shown as it is is escaped by its value between the quoted runs, and the
// path read back from the message is the name.
struct escape_case {
  const char* name;
  std::wstring folder;  // the profile's last folder
  std::string shown;    // as the message shows it, after the folder above it
};

void PrintTo(const escape_case& c, std::ostream* out) { *out << c.name; }

const escape_case escape_cases[] = {
    {"c0_control", L"a\x01z", "a\"\\u0001\"z"},
    {"c1_control", L"a\x85z", "a\"\\u0085\"z"},
    {"zero_width_space",
     L"Zo\x200b"
     L"e_1",
     "Zo\"\\u200B\"e_1"},
    {"right_to_left_override",
     L"a\x202e"
     L"z",
     "a\"\\u202E\"z"},
    {"isolate", L"a\x2066z\x2069", "a\"\\u2066\"z\"\\u2069\""},
    {"byte_order_mark",
     L"\xfeff"
     L"a",
     "\"\\uFEFF\"a"},
    {"quote_space_and_trailing_dot",
     L"Sin\x00e9"
     L"ad O'Brien.",
     "Sin\xc3\xa9"
     "ad O'Brien."},
    {"shown", L"Zaż\x00f3\x0142\x0107 農場", "Zażółć 農場"},
};

// The path that `message` names after its last ": ", read back: the quoted runs as they are, each
// \uXXXX between them as its unit.
std::wstring path_read_back(const std::string& message) {
  std::string quoted = message.substr(message.rfind(": ") + 2);
  std::wstring path;
  for (std::size_t i = 0; i < quoted.size();) {
    if (quoted[i] == '"') {
      std::size_t end = quoted.find('"', i + 1);
      if (end == std::string::npos) return L"(no closing quote)";
      path += fs::path(std::u8string(quoted.begin() + i + 1, quoted.begin() + end)).native();
      i = end + 1;
    } else if (quoted.compare(i, 2, "\\u") == 0 && i + 6 <= quoted.size()) {
      path += static_cast<wchar_t>(std::stoul(quoted.substr(i + 2, 4), nullptr, 16));
      i += 6;
    } else {
      return L"(neither quoted nor escaped)";
    }
  }
  return path;
}

class Escapes : public testing::TestWithParam<escape_case> {};

TEST_P(Escapes, NameEveryUnitExactly) {
  temp_folder temp;
  std::wstring profile = temp.path().native() + L"\\" + GetParam().folder;
  program_run result = run_program({{"USERPROFILE", profile}}, temp.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.ends_with(": \"" + utf8(temp.path()) + "\\" + GetParam().shown +
                                   "\\AppData\\Roaming\\StardewValley\\Saves\"" +
                                   no_saves_folder_hint))
      << result.err;
  std::string line = result.err.substr(0, result.err.size() - no_saves_folder_hint.size());
  EXPECT_EQ(path_read_back(line), profile + L"\\AppData\\Roaming\\StardewValley\\Saves")
      << result.err;
  // The system's text ends without its full stop, whatever the language (a Japanese one ends in
  // an ideographic full stop).
  std::string reason = result.err.substr(0, result.err.find(": \""));
  EXPECT_FALSE(reason.ends_with(".")) << reason;
  EXPECT_FALSE(reason.ends_with("\xe3\x80\x82")) << reason;
}

INSTANTIATE_TEST_SUITE_P(Cases, Escapes, testing::ValuesIn(escape_cases), case_name());

// Another program holding a save in a way that shuts this one out: open without sharing it, or
// with a lock on its first byte. The save is left as it was, the run goes on.
struct holder_case {
  const char* name;
  DWORD access, share;
  bool locks;
  const char* says;  // the message's step and reason
};

void PrintTo(const holder_case& c, std::ostream* out) { *out << c.name; }

constexpr const char* held_open =
    "open for writing, save left as it was: another program holds it open (a sync or backup "
    "tool, an editor, Steam)";

const holder_case holder_cases[] = {
    {"no_sharing", GENERIC_READ, 0, false, held_open},
    {"no_read_sharing", GENERIC_WRITE, FILE_SHARE_WRITE, false, held_open},
    {"with_delete_access", GENERIC_READ | DELETE,
     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false, held_open},
    {"locked", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true,
     "lock, save left as it was: another program or another run of strip-user-ids has locked "
     "it"},
};

class HeldSave : public testing::TestWithParam<holder_case> {};

TEST_P(HeldSave, IsLeftAsItWasAndTheRunGoesOn) {
  const holder_case& c = GetParam();
  temp_folder temp;
  fs::path saves = saves_of(temp.path() / "profile");
  auto [save, other] = two_saves(saves);
  held_file held(save, c.access, c.share);
  ASSERT_TRUE(held.is_open());
  OVERLAPPED start{};
  if (c.locks) {
    ASSERT_TRUE(LockFileEx(held.handle(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &start));
  }
  program_run result = run_on_profile(temp);
  held.close();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "strip-user-ids: " + std::string(c.says) +
                            "; close that program, then run again: " + shown(save) + "\n");
  EXPECT_EQ(read_bytes(save), "<userID>1</userID>");
  EXPECT_FALSE(fs::exists(fs::path(save) += L".bak"));
  EXPECT_EQ(read_bytes(other), "<userID />");
}

INSTANTIATE_TEST_SUITE_P(Holders, HeldSave, testing::ValuesIn(holder_cases), case_name());

// Another program holding the old backup open: the run goes on, and nothing is lost.
struct backup_holder_case {
  const char* name;
  DWORD share;
  bool may_be_replaced;  // where the system can replace it anyway (POSIX semantics)
};

void PrintTo(const backup_holder_case& c, std::ostream* out) { *out << c.name; }

const backup_holder_case backup_holder_cases[] = {
    {"without_sharing", 0, false},
    // As indexers and virus scanners hold files: Windows 10 and later replace it.
    {"with_delete_sharing", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
};

class HeldBackup : public testing::TestWithParam<backup_holder_case> {};

// Whether this system renames a file over one that another program holds open with delete
// sharing (FileRenameInfoEx with POSIX semantics: NTFS on Windows 10 and later; not Wine 8).
bool replaces_a_file_held_with_delete_sharing() {
  temp_folder temp;
  fs::path from = temp.path() / "from", to = temp.path() / "to";
  write_bytes(from, "new");
  write_bytes(to, "old");
  held_file holder(to, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  held_file renamed(from, GENERIC_READ | DELETE, FILE_SHARE_READ);
  std::wstring target = to.native();
  std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* information = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  // The flags, in place of ReplaceIfExists: replace if it exists, POSIX semantics.
  const DWORD flags = 0x1 | 0x2;
  std::memcpy(buffer.data(), &flags, sizeof flags);
  information->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(information->FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
  return SetFileInformationByHandle(renamed.handle(), static_cast<FILE_INFO_BY_HANDLE_CLASS>(22),
                                    information, static_cast<DWORD>(buffer.size()));
}

TEST_P(HeldBackup, IsReplacedOrKeptWithItsSave) {
  temp_folder temp;
  fs::path saves = saves_of(temp.path() / "profile");
  auto [save, other] = two_saves(saves);
  fs::path backup = fs::path(save) += L".bak";
  write_bytes(backup, "older");
  held_file held(backup, GENERIC_READ, GetParam().share);
  ASSERT_TRUE(held.is_open());
  program_run result = run_on_profile(temp);
  held.close();
  EXPECT_EQ(read_bytes(other), "<userID />");
  // The one outcome that this system allows: replaced where it can rename over the holder.
  if (GetParam().may_be_replaced && replaces_a_file_held_with_delete_sharing()) {
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_bytes(save), "<userID />");
    EXPECT_EQ(read_bytes(backup), "<userID>1</userID>");
    return;
  }
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "strip-user-ids: replace backup, save left as it was: another program has "
            "its backup open: " +
                shown(save) + "; its backup, kept as it is: " + shown(backup) + "\n");
  EXPECT_EQ(read_bytes(save), "<userID>1</userID>");
  EXPECT_EQ(read_bytes(backup), "older");
}

INSTANTIATE_TEST_SUITE_P(Holders, HeldBackup, testing::ValuesIn(backup_holder_cases), case_name());

}  // namespace

namespace {

// This user's roaming folder moved elsewhere than the profile's AppData\Roaming, as a redirected
// AppData or a roaming profile moves it (here the prefix's User Shell Folders value, which
// SHGetKnownFolderPath reads): with USERPROFILE this user's profile, the run works on the saves
// there, and passes over in silence the profile's own folder, which isn't there.
TEST(WhereItLooks, RoamingFolderMovedAwayFromTheProfileIsWorkedOn) {
  temp_folder temp;
  fs::path roaming = temp.path() / "Redirected AppData";
  fs::path save = roaming / "StardewValley" / "Saves" / "Farm_1" / "Farm_1";
  write_bytes(save, "<a><userID>1</userID></a>");
  const wchar_t* key =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  HKEY folders = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &folders),
            ERROR_SUCCESS);
  std::wstring was(32768, L'\0');
  DWORD type = 0, size = static_cast<DWORD>(was.size() * sizeof(wchar_t));
  bool had = RegQueryValueExW(folders, L"AppData", nullptr, &type,
                              reinterpret_cast<BYTE*>(was.data()), &size) == ERROR_SUCCESS;
  const std::wstring& moved = roaming.native();
  ASSERT_EQ(RegSetValueExW(folders, L"AppData", 0, REG_EXPAND_SZ,
                           reinterpret_cast<const BYTE*>(moved.c_str()),
                           static_cast<DWORD>((moved.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  // The profile's own, as the system names it.
  program_run result = run_program({}, temp.path());
  if (had)
    RegSetValueExW(folders, L"AppData", 0, type, reinterpret_cast<const BYTE*>(was.data()), size);
  else
    RegDeleteValueW(folders, L"AppData");
  RegCloseKey(folders);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read_bytes(save), "<a><userID /></a>");
  EXPECT_EQ(read_bytes(fs::path(save) += L".bak"), "<a><userID>1</userID></a>");
}

// A file where the saves folder should be is said as a file, not as no folder.
TEST(WhereItLooks, FileWhereTheSavesFolderShouldBeIsSaidAsAFile) {
  temp_folder temp;
  fs::path saves = saves_of(temp.path() / "profile");
  write_bytes(saves, "a file");
  program_run result = run_on_profile(temp);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "strip-user-ids: list the saves folder: it is a file, not a folder: " + shown(saves) +
                "\n");
}

}  // namespace
