// The built strip-user-ids-undo, run as a player runs it after strip-user-ids, on a profile in a
// temporary folder.

#include <gtest/gtest.h>

#include <map>

#include "own_files.h"
#include "test_support.h"

namespace {

fs::path backup_of(fs::path save) { return save += native(".bak"); }

// A profile whose saves strip-user-ids has run over once.
struct stripped_profile {
  temp_folder temp;
  fs::path path = temp.path() / "profile";
  fs::path saves = saves_of(path);
  std::map<fs::path, std::string> originals = {
      {saves / "Ann_1" / "Ann_1", "<SaveGame><userID>1</userID><day>1</day></SaveGame>"},
      {saves / "deep" / "er" / "Bob_2", "<userID>2</userID>\r\n<userID>3</userID>"},
      {saves / "Loose", "no user ID in it"},
  };

  stripped_profile() {
    for (const auto& [save, bytes] : originals) write_bytes(save, bytes);
    program_run result = strip();
    EXPECT_EQ(result.status, 0) << result.err;
  }

  environment_changes environment() const { return {{"USERPROFILE", path.native()}}; }
  program_run strip() const { return run_program(environment(), temp.path()); }
  program_run undo() const {
    return run_program(environment(), temp.path(), {}, undo_program_path());
  }
};

TEST(Undo, PutsBackEveryOriginalAndTwiceInARowChangesNothingMore) {
  stripped_profile p;
  for (int undo = 0; undo < 2; ++undo) {
    program_run result = p.undo();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    for (const auto& [save, bytes] : p.originals) {
      EXPECT_EQ(read_bytes(save), bytes) << save << ", undo " << undo;
      EXPECT_EQ(read_bytes(backup_of(save)), bytes) << save << ", undo " << undo;
      EXPECT_FALSE(fs::exists(mark_path_of(save))) << save;
    }
  }
  // And the tool run again empties them again, from the same originals.
  EXPECT_EQ(p.strip().status, 0);
  for (const auto& [save, bytes] : p.originals) {
    EXPECT_EQ(read_bytes(save), stripped(bytes)) << save;
    EXPECT_EQ(read_bytes(backup_of(save)), bytes) << save;
  }
}

TEST(Undo, TakesBackOnlyWhatTheRunDidAndSaysWhatItLeft) {
  stripped_profile p;
  fs::path ann = p.saves / "Ann_1" / "Ann_1", bob = p.saves / "deep" / "er" / "Bob_2";
  fs::path fresh = p.saves / "Cid_3" / "Cid_3";
  // Played on since: the game wrote Ann's user ID back, and Bob's save anew without any; Cid is a
  // new farm that has no backup.
  std::string ann_now = "<SaveGame><userID>1</userID><day>9</day></SaveGame>";
  std::string bob_now = "<day>9</day>";
  write_bytes(ann, ann_now);
  write_bytes(bob, bob_now);
  write_bytes(fresh, "<day>1</day>");
  program_run result = p.undo();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "strip-user-ids-undo: undo, save left as it was: it changed since its backup was "
            "made; nothing was put back; its backup holds the save of before that run: " +
                shown(bob) + "; its backup, kept as it is: " + shown(backup_of(bob)) + "\n");
  EXPECT_EQ(read_bytes(ann), ann_now);
  EXPECT_EQ(read_bytes(bob), bob_now);
  EXPECT_EQ(read_bytes(fresh), "<day>1</day>");
  EXPECT_EQ(read_bytes(p.saves / "Loose"), "no user ID in it");
  for (const auto& [save, bytes] : p.originals) EXPECT_EQ(read_bytes(backup_of(save)), bytes);
}

// A save whose write a run or an undo left unfinished, and the program that finds it next.
struct unfinished_case {
  const char* name;
  std::string (*save)(const std::string& original);
  bool undo;  // whether the undo finds it, or strip-user-ids
};

void PrintTo(const unfinished_case& c, std::ostream* out) { *out << c.name; }

const unfinished_case unfinished_cases[] = {
    {"rewrite_cut_short_then_undo",
     [](const std::string& original) { return stripped(original).substr(0, 20); }, true},
    {"rewrite_emptied_then_undo", [](const std::string&) { return std::string(); }, true},
    {"undo_cut_short_then_undo", [](const std::string& original) { return original.substr(0, 25); },
     true},
    {"undo_cut_short_then_run", [](const std::string& original) { return original.substr(0, 25); },
     false},
};

class Unfinished : public testing::TestWithParam<unfinished_case> {};

TEST_P(Unfinished, WriteIsFinishedFromTheSameBackup) {
  stripped_profile p;
  fs::path save = p.saves / "Ann_1" / "Ann_1";
  const std::string& original = p.originals[save];
  write_bytes(save, GetParam().save(original));
  write_bytes(mark_path_of(save), "");
  program_run result = GetParam().undo ? p.undo() : p.strip();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_bytes(save), GetParam().undo ? original : stripped(original));
  EXPECT_EQ(read_bytes(backup_of(save)), original);
  EXPECT_FALSE(fs::exists(mark_path_of(save)));
}

INSTANTIATE_TEST_SUITE_P(Cases, Unfinished, testing::ValuesIn(unfinished_cases), case_name());

TEST(Undo, BackupThatIsNoFileIsNeverPutBack) {
  stripped_profile p;
  fs::path save = p.saves / "Ann_1" / "Ann_1";
  fs::remove(backup_of(save));
  fs::create_directories(backup_of(save) / "inside");
  program_run result = p.undo();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "strip-user-ids-undo: undo, save left as it was: its backup is not a "
            "regular file: " +
                shown(save) + "; its backup: " + shown(backup_of(save)) + "\n");
  EXPECT_EQ(read_bytes(save), stripped(p.originals[save]));
  fs::path bob = p.saves / "deep" / "er" / "Bob_2";
  EXPECT_EQ(read_bytes(bob), p.originals[bob]);
}

}  // namespace

namespace {

// A save played on, whose backup holds its user ID only past the first piece that the comparison
// reads (1 MiB): the rest of the backup is looked through, and the save is left, as one that the
// undo can't take back; a backup without user IDs anywhere needs nothing.
TEST(Undo, PlayedOnSaveWhoseBackupHoldsAUserIdFarOnIsLeft) {
  for (bool with_id : {true, false}) {
    temp_folder temp;
    fs::path profile = temp.path() / "profile", save = saves_of(profile) / "Dee_4" / "Dee_4";
    std::string far_on = "<a>" + std::string(std::size_t{3} << 20, 'x') +
                         (with_id ? "<userID>4</userID>" : "<userID />") + "</a>";
    write_bytes(save, far_on);
    environment_changes environment = {{"USERPROFILE", profile.native()}};
    ASSERT_EQ(run_program(environment, temp.path()).status, 0);
    write_bytes(save, "<b>played on</b>");
    program_run result = run_program(environment, temp.path(), {}, undo_program_path());
    EXPECT_EQ(result.status, with_id ? 2 : 0) << result.err;
    EXPECT_EQ(result.err.empty(), !with_id) << result.err;
    EXPECT_EQ(read_bytes(save), "<b>played on</b>");
    EXPECT_EQ(read_bytes(backup_of(save)), far_on);
  }
}

}  // namespace
