#include <gtest/gtest.h>

#include <algorithm>

#include "find_save_files.h"
#include "run_failure.h"
#include "test_support.h"
#include "vocabulary.h"

namespace {

struct name_case {
  const char* name;
  bool selected;
  bool selected_where_case_folds = selected;  // in a folder that doesn't tell letter case apart
};

void PrintTo(const name_case& c, std::ostream* out) { *out << c.name; }

const name_case name_cases[] = {
    {"Save_1", true},
    {"Farm_123456789", true},
    {"savegameinfo", true, false},  // the match is case-sensitive, where the folder is
    {"Save_1.BAK", true, false},
    {"Save_1_old.txt", true},  // the suffixes count only at the very end
    {"x.bak.txt", true},
    {"notes.txt", true},
    {"_old_Save", true},
    {"SaveGameInfo", false},
    {"SaveGameInfo_old", false},
    {"SaveGameInfoX", false},  // the prefix alone rejects
    {"Save_1_old", false},
    {"cloud.vdf", false},
    {"Save_1.bak", false},
    {"_old", false},
    {".bak", false},
};

class SaveFilePattern : public testing::TestWithParam<name_case> {};

TEST_P(SaveFilePattern, SelectsByWholeName) {
  EXPECT_EQ(is_save_name(native(GetParam().name)), GetParam().selected);
}

INSTANTIATE_TEST_SUITE_P(Names, SaveFilePattern, testing::ValuesIn(name_cases), case_name{"n"});

TEST(SaveFilePattern, LineTerminatorsAreCharactersLikeAnyOther) {
  for (const char* name : {"Farm\n1", "Farm\r", "\n", "Farm\xe2\x80\xa8", "\xe2\x80\xa9_1"})
    EXPECT_TRUE(is_save_name(native(name))) << name;
  for (const char* name : {"Farm\n.bak", "Farm\xe2\x80\xa8_old", "SaveGameInfo\n"})
    EXPECT_FALSE(is_save_name(native(name))) << name;
}

TEST(FindSaveFiles, SelectsMatchingFilesAtAnyDepth) {
  temp_folder temp;
  fs::path saves = temp.path() / "Saves";
  for (const name_case& c : name_cases) write_bytes(saves / "Farm_1" / native(c.name), "x");
  write_bytes(saves / "Direct", "x");
  write_bytes(saves / "a" / "b" / "c" / "Deep_2", "x");
  fs::create_directories(saves / "Farm_1" / "Folder_that_would_match");
  fs::create_directories(saves / "empty");

  // A folder that folds letter case (every one on Windows) holds savegameinfo and Save_1.BAK,
  // created first, under those names; SaveGameInfo and Save_1.bak open them.
  bool folds = folds_letter_case(saves / "Farm_1" / "Save_1");
  SCOPED_TRACE(folds ? "a folder that folds letter case" : "a folder that tells case apart");
  std::vector<fs::path> expected = {saves / "Direct", saves / "a" / "b" / "c" / "Deep_2"};
  for (const name_case& c : name_cases)
    if (folds ? c.selected_where_case_folds : c.selected)
      expected.push_back(saves / "Farm_1" / native(c.name));
  EXPECT_EQ(sorted(find_save_files(saves).saves), sorted(expected));
}

TEST(FindSaveFiles, WalksEachFolderWholeBeforeTheNext) {
  temp_folder temp;
  fs::path saves = temp.path() / "Saves";
  for (const char* farm : {"X", "Z"}) {
    write_bytes(saves / farm / "f1", "x");
    write_bytes(saves / farm / "f2", "x");
    write_bytes(saves / farm / "Sub" / "deeper" / "f3", "x");
  }
  std::vector<fs::path> found = find_save_files(saves).saves;
  ASSERT_EQ(found.size(), 6u);
  // Depth first: the three files of one farm's tree come one after another.
  auto farm_of = [&](const fs::path& p) { return *fs::relative(p, saves).begin(); };
  for (std::size_t i = 0; i < found.size(); ++i)
    EXPECT_EQ(farm_of(found[i]), farm_of(found[i / 3 * 3])) << i;
}

TEST(FindSaveFiles, EmptySavesFolderGivesNothing) {
  temp_folder temp;
  fs::create_directories(temp.path() / "Saves");
  EXPECT_TRUE(find_save_files(temp.path() / "Saves").saves.empty());
}

TEST(FindSaveFiles, MissingSavesFolderIsAFailureNamingIt) {
  temp_folder temp;
  fs::path saves = temp.path() / "Saves";
  try {
    find_save_files(saves);
    FAIL() << "no failure";
  } catch (const run_failure& failure) {
    EXPECT_EQ(failure.failed(), operation::list_saves);
    EXPECT_EQ(failure.file(), saves);
    EXPECT_EQ(failure.code(), std::errc::no_such_file_or_directory);
  }
}

TEST(FindSaveFiles, SavesFolderThatIsAFileIsAFailure) {
  temp_folder temp;
  write_bytes(temp.path() / "Saves", "x");
  EXPECT_THROW(find_save_files(temp.path() / "Saves"), run_failure);
}

}  // namespace
