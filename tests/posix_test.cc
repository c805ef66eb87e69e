// What only Linux and macOS can show: links, folders that can't be read, permission bits, and the
// places the saves are looked for without USERPROFILE.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <variant>

#include "find_save_files.h"
#include "outcome.h"
#include "own_files.h"
#include "run_failure.h"
#include "test_support.h"
#include "vocabulary.h"

namespace {

std::string operation_and_path(const run_failure& failure) {
  return std::string(text_of(failure.failed())) + " " + failure.file().string();
}

TEST(Links, FileLinkIsSelectedUnderItsOwnPathAndItsTargetRewritten) {
  temp_folder temp;
  fs::path saves = saves_in_config(temp.path());
  fs::path target = temp.path() / "elsewhere" / "real";
  write_bytes(target, "<userID>1</userID>");
  write_bytes(saves / "Farm_1" / "Farm_1", "<userID>2</userID>");
  fs::create_symlink(target, saves / "Farm_1" / "Linked");
  fs::create_symlink(target, saves / "Farm_1" / "Linked_old");
  EXPECT_EQ(sorted(find_save_files(saves).saves),
            sorted({saves / "Farm_1" / "Farm_1", saves / "Farm_1" / "Linked"}));

  program_run result = plain_run(temp.path(), temp.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::is_symlink(saves / "Farm_1" / "Linked"));
  EXPECT_EQ(read_bytes(target), "<userID />");
  EXPECT_EQ(read_bytes(saves / "Farm_1" / "Linked.bak"), "<userID>1</userID>");
  EXPECT_FALSE(fs::is_symlink(saves / "Farm_1" / "Linked.bak"));
  EXPECT_FALSE(fs::exists(saves / "Farm_1" / "Linked_old.bak"));
}

TEST(Links, FolderLinksAreNeitherSelectedNorEnteredAndDanglingLinksAreSkipped) {
  temp_folder temp;
  fs::path saves = temp.path() / "Saves";
  write_bytes(temp.path() / "outside" / "Outside_1", "x");
  write_bytes(saves / "Farm_1" / "Farm_1", "x");
  fs::create_directory_symlink(temp.path() / "outside", saves / "LinkedFolder");
  fs::create_directory_symlink(saves, saves / "Farm_1" / "Loop");  // back to the top
  fs::create_symlink(temp.path() / "missing", saves / "Dangling");
  fs::create_symlink(temp.path() / "outside" / "Outside_1" / "below", saves / "ThroughAFile");
  EXPECT_EQ(find_save_files(saves).saves, std::vector<fs::path>{saves / "Farm_1" / "Farm_1"});
}

TEST(Links, LinkToAFolderOutsideTheSavesIsSaidAndItsSavesLeft) {
  temp_folder temp;
  fs::path saves = saves_in_config(temp.path() / "config");
  fs::path cloud = temp.path() / "cloud drive" / "Farm_1";
  write_bytes(cloud / "Farm_1", "<userID>1</userID>");
  write_bytes(saves / "Farm_2" / "Farm_2", "<userID>2</userID>");
  fs::create_directory_symlink(cloud, saves / "Farm_1");
  // Inside the saves folder: its saves are found where it leads, and nothing is said of it.
  fs::create_directory_symlink(saves / "Farm_2", saves / "Farm_2 copy");
  program_run result = plain_run(temp.path() / "config", temp.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "strip-user-ids: follow a link, its saves left as they were: it leads outside the "
            "saves folder, to '" +
                cloud.string() + "': '" + (saves / "Farm_1").string() +
                "'; to have them handled, move the farm folder into the saves folder and, if "
                "another program needs it where it was, link from there to it (see the README)\n");
  EXPECT_EQ(read_bytes(cloud / "Farm_1"), "<userID>1</userID>");
  EXPECT_FALSE(fs::exists(cloud / "Farm_1.bak"));
  EXPECT_EQ(read_bytes(saves / "Farm_2" / "Farm_2"), "<userID />");
}

TEST(Links, LinkThatCantBeFollowedEndsTheWalkNamingIt) {
  temp_folder temp;
  fs::path saves = temp.path() / "Saves";
  write_bytes(saves / "Farm_1" / "Farm_1", "x");
  fs::create_symlink(saves / "Farm_1" / "Self", saves / "Farm_1" / "Self");
  try {
    find_save_files(saves);
    FAIL() << "no failure";
  } catch (const run_failure& failure) {
    EXPECT_EQ(failure.failed(), operation::follow_link) << operation_and_path(failure);
    EXPECT_EQ(failure.file(), saves / "Farm_1" / "Self");
    EXPECT_EQ(failure.code(), std::errc::too_many_symbolic_link_levels);
  }
}

// Said once the whole list is made, before any file is touched; the saves of the other folders
// are done.
TEST(Permissions, UnreadableFolderIsItsOwnTroubleAndTheOthersAreDone) {
  if (!permissions_apply()) GTEST_SKIP() << "permission checks don't apply to this user";
  temp_folder temp;
  fs::path saves = saves_in_config(temp.path());
  for (const char* farm : {"A_1", "B_2", "C_3"})
    write_bytes(saves / farm / farm, "<userID>1</userID>");
  fs::permissions(saves / "B_2", fs::perms::none);
  program_run result = plain_run(temp.path(), temp.path());
  fs::permissions(saves / "B_2", fs::perms::owner_all);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "strip-user-ids: list a folder, its saves left as they were: Permission denied: '" +
                (saves / "B_2").string() + "'\n");
  for (const char* farm : {"A_1", "C_3"}) {
    EXPECT_EQ(read_bytes(saves / farm / farm), "<userID />");
    EXPECT_EQ(read_bytes(saves / farm / (std::string(farm) + ".bak")), "<userID>1</userID>");
  }
  EXPECT_EQ(read_bytes(saves / "B_2" / "B_2"), "<userID>1</userID>");
  EXPECT_FALSE(fs::exists(saves / "B_2" / "B_2.bak"));
}

TEST(Permissions, BackupCarriesThePermissionBits) {
  if (!permissions_apply()) GTEST_SKIP() << "permission checks don't apply to this user";
  temp_folder temp;
  fs::path save = temp.path() / "Save_1", backup = temp.path() / "Save_1.bak";
  write_save_and_backup(save, "<userID>1</userID>", "older");
  fs::permissions(backup, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(save, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read | fs::perms::owner_exec);
  EXPECT_TRUE(std::holds_alternative<rewritten>(strip_one(save)));
  EXPECT_EQ(fs::status(backup).permissions(), fs::status(save).permissions());
  EXPECT_EQ(read_bytes(backup), "<userID>1</userID>");
}

TEST(Rewrite, BackupPathThatIsTheSaveItselfLeavesItAsItWas) {
  temp_folder temp;
  fs::path saves = saves_in_config(temp.path());
  auto [save, other] = two_saves(saves);
  fs::create_hard_link(save, saves / "A_1" / "A_1.bak");
  program_run result = plain_run(temp.path(), temp.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "strip-user-ids: back up, save left as it was: its backup path leads to "
            "the save itself: '" +
                save.string() + "'\n");
  EXPECT_EQ(read_bytes(save), "<userID>1</userID>");
  EXPECT_EQ(fs::hard_link_count(save), 2u);
  EXPECT_EQ(read_bytes(other), "<userID />");
}

TEST(Rewrite, FifoNamedLikeASaveIsNotSelected) {
  temp_folder temp;
  fs::path saves = temp.path() / "Saves";
  write_bytes(saves / "Farm_1" / "Farm_1", "x");
  ASSERT_EQ(mkfifo((saves / "Farm_1" / "Pipe_1").c_str(), 0600), 0);
  EXPECT_EQ(find_save_files(saves).saves, std::vector<fs::path>{saves / "Farm_1" / "Farm_1"});
}

// What an existing backup can be besides a file of its own; each is replaced by its name, and
// what it led to is never written.
struct odd_backup_case {
  const char* name;
  void (*make)(const fs::path& backup, const fs::path& outside);
};

void PrintTo(const odd_backup_case& c, std::ostream* out) { *out << c.name; }

const odd_backup_case odd_backup_cases[] = {
    {"link_outside",
     [](const fs::path& backup, const fs::path& outside) { fs::create_symlink(outside, backup); }},
    {"hard_link_in_a_snapshot",
     [](const fs::path& backup, const fs::path& outside) {
       write_bytes(backup, read_bytes(outside));
       fs::remove(outside);
       fs::create_hard_link(backup, outside);  // as cp -al leaves it
     }},
    {"fifo",
     [](const fs::path& backup, const fs::path&) { ASSERT_EQ(mkfifo(backup.c_str(), 0600), 0); }},
    {"dangling_link",
     [](const fs::path& backup, const fs::path& outside) {
       fs::create_symlink(fs::path(outside) += "-missing", backup);
     }},
};

class OddBackup : public testing::TestWithParam<odd_backup_case> {};

TEST_P(OddBackup, IsReplacedByAFileAndWhatItLedToIsUntouched) {
  temp_folder temp;
  fs::path saves = saves_in_config(temp.path());
  fs::path save = saves / "A_1" / "A_1", backup = saves / "A_1" / "A_1.bak";
  fs::path outside = temp.path() / "snapshot" / "kept";
  write_bytes(save, "<userID>1</userID>");
  write_bytes(outside, "someone else's file");
  fs::permissions(outside, fs::perms::owner_read | fs::perms::owner_write);
  GetParam().make(backup, outside);
  fs::perms outside_permissions = fs::status(outside).permissions();
  program_run result = plain_run(temp.path(), temp.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_bytes(outside), "someone else's file");
  EXPECT_EQ(fs::status(outside).permissions(), outside_permissions);
  // Read only once it is a file: reading a pipe would wait for ever.
  ASSERT_EQ(fs::symlink_status(backup).type(), fs::file_type::regular);
  EXPECT_EQ(fs::hard_link_count(backup), 1u);
  EXPECT_EQ(read_bytes(backup), "<userID>1</userID>");
  EXPECT_EQ(read_bytes(save), "<userID />");
}

INSTANTIATE_TEST_SUITE_P(Cases, OddBackup, testing::ValuesIn(odd_backup_cases), case_name());

TEST(Rewrite, BackupPathThatIsAnotherSaveLeavesTheSaveAsItWas) {
  // A case-folding file system shows a player's Farm.BAK at Farm's backup path; a link does too.
  // Each program says so at its own step.
  for (bool undo : {false, true}) {
    temp_folder temp;
    fs::path saves = saves_in_config(temp.path());
    fs::path save = saves / "Farm" / "Farm", other = saves / "Farm" / "Farm.BAK";
    std::string before = undo ? "<userID />" : "<userID>1</userID>";
    write_bytes(save, before);
    write_bytes(other, "<userID>2</userID>");
    fs::create_symlink("Farm.BAK", saves / "Farm" / "Farm.bak");
    program_run result =
        undo ? plain_undo(temp.path(), temp.path()) : plain_run(temp.path(), temp.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
              std::string(undo ? "strip-user-ids-undo: undo" : "strip-user-ids: back up") +
                  ", save left as it was: its backup path is another save: '" + save.string() +
                  "'; the other save: '" + other.string() + "'\n");
    EXPECT_EQ(read_bytes(save), before);
    EXPECT_EQ(read_bytes(other), undo ? "<userID>2</userID>" : "<userID />");
    if (!undo) {
      EXPECT_EQ(read_bytes(fs::path(other) += ".bak"), "<userID>2</userID>");
    }
  }
}

TEST(Rewrite, BackupFileThatTwoSavesReachIsNeithersInEitherOrder) {
  // A_1's backup holds its original; the other save's backup path is a link to it. Whichever of
  // the two comes first, the run and the undo leave both, with a line each, and write nothing.
  for (bool link_first : {true, false}) {
    for (bool undo : {false, true}) {
      SCOPED_TRACE(std::string(link_first ? "the link's save first" : "the link's save second") +
                   (undo ? ", undo" : ", run"));
      temp_folder temp;
      fs::path saves = saves_in_config(temp.path());
      for (const char* name : {"A_1", "B_2"}) write_bytes(saves / "F" / name, "x");
      std::vector<fs::path> order = find_save_files(saves).saves;
      ASSERT_EQ(order.size(), 2u);
      fs::path owner = order[link_first ? 1 : 0], twin = order[link_first ? 0 : 1];
      write_bytes(owner, "<userID />");
      write_bytes(fs::path(owner) += ".bak", "<userID>1</userID>");
      write_bytes(twin, undo ? "<userID />" : "<userID>2</userID>");
      fs::create_symlink(owner.filename().string() + ".bak", fs::path(twin) += ".bak");
      std::string twin_was = read_bytes(twin);
      program_run result =
          undo ? plain_undo(temp.path(), temp.path()) : plain_run(temp.path(), temp.path());
      EXPECT_EQ(result.status, 2);
      std::string lines;
      for (const fs::path& save : order) {
        const fs::path& other = save == owner ? twin : owner;
        lines += std::string(program_name(undo ? direction::undo : direction::strip)) +
                 (undo ? ": undo" : ": back up") +
                 ", save left as it was: its backup path leads to the same file as "
                 "another save's; that file is kept as it is: move it, with the save whose "
                 "original it holds, to a folder of their own and run again: '" +
                 save.string() + "'; that file: '" + save.string() + ".bak'; the other save: '" +
                 other.string() + "'\n";
      }
      EXPECT_EQ(result.err, lines);
      EXPECT_EQ(read_bytes(owner), "<userID />");
      EXPECT_EQ(read_bytes(fs::path(owner) += ".bak"), "<userID>1</userID>");
      EXPECT_EQ(read_bytes(twin), twin_was);
      EXPECT_TRUE(fs::is_symlink(fs::path(twin) += ".bak"));
    }
  }
}

TEST(FindSaveFiles, NamesWithLineBreaksAreSaves) {
  temp_folder temp;
  fs::path saves = temp.path() / "Saves";
  for (const char* name : {"Farm\n1", "Farm\r", "\n", "Farm\n.bak", "SaveGameInfo\n", "x_old\n"})
    write_bytes(saves / name, "x");
  EXPECT_EQ(sorted(find_save_files(saves).saves),
            sorted({saves / "Farm\n1", saves / "Farm\r", saves / "\n", saves / "x_old\n"}));
}

// Messages are one line, and show every name exactly, quoted as a shell reads it back.
struct message_case {
  const char* name;
  std::string folder;  // the profile's last folder
  std::string shown;   // as the message shows it
};

void PrintTo(const message_case& c, std::ostream* out) { *out << c.name; }

const message_case message_cases[] = {
    {"plain", "Ann", "'@/Ann/AppData/Roaming/StardewValley/Saves'"},
    {"line_feed", "Ann\nBob", "'@/Ann'$'\\n''Bob/AppData/Roaming/StardewValley/Saves'"},
    {"escape_sequence", "\x1b[31mAnn", "'@/'$'\\E''[31mAnn/AppData/Roaming/StardewValley/Saves'"},
    {"not_utf8", "Ann\xff\xc3", "'@/Ann'$'\\377\\303''/AppData/Roaming/StardewValley/Saves'"},
    {"c1_control", "Ann\xc2\x9b", "'@/Ann'$'\\302\\233''/AppData/Roaming/StardewValley/Saves'"},
    {"quote", "Ann's", "'@/Ann'\\''s/AppData/Roaming/StardewValley/Saves'"},
    {"zero_width_space", "a\xe2\x80\x8bz",
     "'@/a'$'\\342\\200\\213''z/AppData/Roaming/StardewValley/Saves'"},
    {"right_to_left_override", "a\xe2\x80\xaez",
     "'@/a'$'\\342\\200\\256''z/AppData/Roaming/StardewValley/Saves'"},
    {"word_joiner", "a\xe2\x81\xa0z",
     "'@/a'$'\\342\\201\\240''z/AppData/Roaming/StardewValley/Saves'"},
    {"byte_order_mark",
     "\xef\xbb\xbf"
     "a",
     "'@/'$'\\357\\273\\277''a/AppData/Roaming/StardewValley/Saves'"},
    {"utf8", "Zaż\xc3\xb3\xc5\x82\xc4\x87 農場",
     "'@/Zażółć 農場/AppData/Roaming/StardewValley/Saves'"},
};

class Messages : public testing::TestWithParam<message_case> {};

TEST_P(Messages, AreOneLineThatShowsTheNameExactly) {
  temp_folder temp;
  program_run result =
      run_program({{"USERPROFILE", temp.path().native() + "/" + GetParam().folder}}, temp.path());
  std::string shown = GetParam().shown;
  shown.replace(shown.find('@'), 1, temp.path().string());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "strip-user-ids: list the saves folder: no such folder: " + shown +
                            no_saves_folder_hint);
}

INSTANTIATE_TEST_SUITE_P(Cases, Messages, testing::ValuesIn(message_cases), case_name());

// Where the saves are looked for, as the environment says.
struct location_case {
  const char* name;
  std::optional<std::string> userprofile, xdg_config_home, home;  // "@" stands for the temp folder
  std::string saves;  // below the temp folder; empty when the run must fail
  std::string error;  // then what the message says of XDG_CONFIG_HOME and HOME
};

void PrintTo(const location_case& c, std::ostream* out) { *out << c.name; }

const location_case location_cases[] = {
    {"profile", "@/p", "@/x", "@/h", "p/AppData/Roaming/StardewValley/Saves", ""},
    {"profile_first", "@/p", std::nullopt, std::nullopt, "p/AppData/Roaming/StardewValley/Saves",
     ""},
    {"xdg", std::nullopt, "@/x", "@/h", "x/StardewValley/Saves", ""},
    {"xdg_relative_ignored", std::nullopt, "x", "@/h", "h/.config/StardewValley/Saves", ""},
    {"home", std::nullopt, std::nullopt, "@/h", "h/.config/StardewValley/Saves", ""},
    {"nothing", std::nullopt, std::nullopt, std::nullopt, "",
     "XDG_CONFIG_HOME is not set, HOME is not set"},
    {"home_empty", std::nullopt, std::nullopt, "", "", "XDG_CONFIG_HOME is not set, HOME is empty"},
    {"xdg_relative_home_unset", std::nullopt, "x", std::nullopt, "",
     "XDG_CONFIG_HOME is not an absolute path, HOME is not set"},
    {"xdg_empty_home_empty", std::nullopt, "", "", "", "XDG_CONFIG_HOME is empty, HOME is empty"},
    {"home_relative", std::nullopt, std::nullopt, "h", "",
     "XDG_CONFIG_HOME is not set, HOME is not an absolute path"},
    {"xdg_relative_home_relative", std::nullopt, "x", "h", "",
     "XDG_CONFIG_HOME is not an absolute path, HOME is not an absolute path"},
};

class Location : public testing::TestWithParam<location_case> {};

TEST_P(Location, FindsTheSavesWhereTheEnvironmentSays) {
  const location_case& c = GetParam();
  temp_folder temp;
  auto value = [&](const std::optional<std::string>& v) -> std::optional<native_string> {
    if (!v) return std::nullopt;
    return v->starts_with("@") ? temp.path().native() + v->substr(1) : *v;
  };
  fs::path scratch = temp.path() / "scratch";
  fs::create_directories(scratch);
  for (const char* where : {"p/AppData/Roaming/StardewValley/Saves", "x/StardewValley/Saves",
                            "h/.config/StardewValley/Saves"})
    write_bytes(temp.path() / where / "Farm_1" / "Farm_1", "<userID>1</userID>");
  program_run result = run_program({{"USERPROFILE", value(c.userprofile)},
                                    {"XDG_CONFIG_HOME", value(c.xdg_config_home)},
                                    {"HOME", value(c.home)}},
                                   scratch);
  if (c.saves.empty()) {
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "strip-user-ids: can't tell where the saves are: USERPROFILE is not set, " + c.error +
                  "\n");
  } else {
    EXPECT_EQ(result.status, 0) << result.err;
  }
  for (const char* where : {"p/AppData/Roaming/StardewValley/Saves", "x/StardewValley/Saves",
                            "h/.config/StardewValley/Saves"})
    EXPECT_EQ(read_bytes(temp.path() / where / "Farm_1" / "Farm_1"),
              where == c.saves ? "<userID />" : "<userID>1</userID>")
        << where;
}

INSTANTIATE_TEST_SUITE_P(Cases, Location, testing::ValuesIn(location_cases), case_name());

TEST(Rewrite, SaveWithAFileTimeFarFromNowIsHandled) {
  // Past 2262 and before 1677 a time has no count of nanoseconds in 64 bits.
  for (time_t seconds : {time_t{10'413'792'000}, time_t{-9'500'000'000}}) {
    temp_folder temp;
    fs::path save = saves_in_config(temp.path()) / "A_1" / "A_1";
    write_bytes(save, "<userID>1</userID>");
    const struct timespec times[2] = {{seconds, 5}, {seconds, 999'999'999}};
    ASSERT_EQ(utimensat(AT_FDCWD, save.c_str(), times, 0), 0);
    program_run result = plain_run(temp.path(), temp.path());
    EXPECT_EQ(result.status, 0) << seconds << ": " << result.err;
    EXPECT_EQ(read_bytes(save), "<userID />") << seconds;
    EXPECT_EQ(read_bytes(fs::path(save) += ".bak"), "<userID>1</userID>") << seconds;
  }
}

TEST(Location, EmptyProfileLooksAtTheRoot) {
  temp_folder temp;
  program_run result = run_program({{"USERPROFILE", ""}}, temp.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find(": '/AppData/Roaming/StardewValley/Saves'"), std::string::npos)
      << result.err;
}

TEST(Leftovers, LinkNamedLikeACopyIsNotRemoved) {
  temp_folder temp;
  fs::path farm = saves_in_config(temp.path()) / "Farm";
  write_bytes(farm / "Farm", "<userID>1</userID>");
  write_bytes(temp.path() / "elsewhere", "the player's");
  fs::create_symlink(temp.path() / "elsewhere", farm / "Farm.strip-user-ids-6.bak.bak");
  program_run result = plain_run(temp.path(), temp.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::is_symlink(farm / "Farm.strip-user-ids-6.bak.bak"));
  EXPECT_EQ(read_bytes(temp.path() / "elsewhere"), "the player's");
}

TEST(Leftovers, HardLinkToTheSaveNamedLikeItsCopyIsLeftWithoutAWord) {
  // It is the save itself, which the run holds (on Linux by a lease that shuts the open out).
  temp_folder temp;
  fs::path farm = saves_in_config(temp.path()) / "Farm";
  write_bytes(farm / "Farm", "<userID>1</userID>");
  fs::create_hard_link(farm / "Farm", farm / "Farm.strip-user-ids-99999.bak.bak");
  for (int run = 0; run < 2; ++run) {
    program_run result = plain_run(temp.path(), temp.path());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(read_bytes(farm / "Farm"), "<userID />");
  EXPECT_EQ(read_bytes(farm / "Farm.bak"), "<userID>1</userID>");
  EXPECT_EQ(fs::hard_link_count(farm / "Farm"), 2u);
}

TEST(Messages, StandardErrorOnAClosedPipeDoesNotEndTheRun) {
  temp_folder temp;
  fs::path saves = saves_in_config(temp.path());
  for (const char* farm : {"A_1", "B_2", "C_3", "D_4", "E_5", "F_6"})
    write_bytes(saves / farm / farm, "<userID>1</userID>");
  // The first save listed is left as it was, with a message, before any other is handled.
  std::vector<fs::path> order = find_save_files(saves).saves;
  ASSERT_EQ(order.size(), 6u);
  fs::create_hard_link(order[0], fs::path(order[0]) += ".bak");

  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  close(pipe_ends[0]);  // nobody reads
  started_run started =
      start_program({{"XDG_CONFIG_HOME", temp.path().native()}}, temp.path(), {}, program_path(),
                    {.err = pipe_ends[1], .closed = {}, .only_changes = true});
  ASSERT_GE(started.pid, 0);
  close(pipe_ends[1]);
  program_run result = wait_for(started);
  ASSERT_LT(result.status, 128) << "ended by signal " << result.status - 128;
  EXPECT_EQ(result.status, 2);
  for (std::size_t i = 1; i < order.size(); ++i)
    EXPECT_EQ(read_bytes(order[i]), "<userID />") << order[i];
}

TEST(Concurrency, NestedRunsStartedTogetherKeepEveryOriginal) {
  // A profile folder inside another run's saves folder, both run at once, again and again.
  temp_folder temp;
  fs::path profile = saves_in_config(temp.path()) / "inner";
  std::map<fs::path, std::string> originals;
  for (int i = 0; i < 6; ++i) {
    std::string name = "F_" + std::to_string(i);
    originals[saves_of(profile) / name / name] =
        std::string(20'000, 'x') + "<userID>" + std::to_string(i) + "</userID>";
  }
  for (const auto& [save, bytes] : originals) write_bytes(save, bytes);
  fs::create_directories(temp.path() / "a");
  fs::create_directories(temp.path() / "b");
  for (int round = 0; round < 10; ++round) {
    started_run inner = start_program({{"USERPROFILE", profile.native()}}, temp.path() / "a");
    started_run outer = start_program(config_environment(temp.path()), temp.path() / "b");
    // Never at once: the second to lock is refused, touching nothing, and leaves the saves to
    // the other.
    program_run inner_done = wait_for(inner), outer_done = wait_for(outer);
    EXPECT_TRUE(inner_done.status == 0 || outer_done.status == 0);
    for (const program_run& done : {inner_done, outer_done}) {
      bool refused =
          done.err ==
              "strip-user-ids: lock: another run of strip-user-ids is working on a folder "
              "that holds this one: '" +
                  saves_of(profile).string() + "'\n" ||
          done.err ==
              "strip-user-ids: lock: another run of strip-user-ids is working on this "
              "folder: '" +
                  saves_in_config(temp.path()).string() + "'\n";
      EXPECT_TRUE((done.status == 0 && done.err.empty()) || (done.status == 1 && refused))
          << done.status << ": " << done.err;
    }
    for (const auto& [save, bytes] : originals) {
      EXPECT_EQ(read_bytes(save), stripped(bytes)) << save << ", round " << round;
      EXPECT_EQ(read_bytes(fs::path(save) += ".bak"), bytes) << save << ", round " << round;
    }
  }
}

TEST(Permissions, FolderWhereNothingCanBeCreatedIsOneSavesTrouble) {
  if (!permissions_apply()) GTEST_SKIP() << "permission checks don't apply to this user";
  temp_folder temp;
  fs::path saves = saves_in_config(temp.path());
  fs::path locked = saves / "A_1" / "A_1";
  write_bytes(locked, "<userID>1</userID>");
  write_bytes(saves / "B_2" / "B_2", "<userID>2</userID>");
  write_bytes(saves / "C_3" / "C_3", "<userID>3</userID>");
  // A copy that a killed run left there can't be removed either: said, not passed over.
  fs::path leftover = saves / "A_1" / "A_1.strip-user-ids-99.bak.bak";
  write_bytes(leftover, "<userID>1</user");
  fs::permissions(locked.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  program_run result = plain_run(temp.path(), temp.path());
  fs::permissions(locked.parent_path(), fs::perms::owner_all);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "strip-user-ids: remove: Permission denied: '" + leftover.string() +
                            "'\nstrip-user-ids: back up, save left as it was: you have no "
                            "right to create files in its folder: '" +
                            locked.string() + "'; its folder: '" + locked.parent_path().string() +
                            "'\n");
  EXPECT_TRUE(fs::exists(leftover));
  EXPECT_EQ(read_bytes(locked), "<userID>1</userID>");
  EXPECT_EQ(read_bytes(saves / "B_2" / "B_2"), "<userID />");
  EXPECT_EQ(read_bytes(saves / "C_3" / "C_3"), "<userID />");
}

// What may stand at a marked save's backup path that can't be read as its original.
struct odd_backup_of_a_mark {
  const char* name;
  void (*make)(const fs::path& backup);
  std::string why;
};

void PrintTo(const odd_backup_of_a_mark& c, std::ostream* out) { *out << c.name; }

const odd_backup_of_a_mark odd_backups_of_a_mark[] = {
    {"fifo", [](const fs::path& backup) { ASSERT_EQ(mkfifo(backup.c_str(), 0600), 0); },
     "its backup is not a regular file"},
    {"link",
     [](const fs::path& backup) {
       write_bytes(backup.parent_path() / "elsewhere.bak", "<userID>1</userID>");
       fs::create_symlink("elsewhere.bak", backup);
     },
     "its backup is not a regular file"},
    {"unreadable",
     [](const fs::path& backup) {
       write_bytes(backup, "<userID>1</userID>");
       fs::permissions(backup, fs::perms::none);
     },
     "Permission denied"},
};

class MarkedSaveWithAnOddBackup : public testing::TestWithParam<odd_backup_of_a_mark> {};

TEST_P(MarkedSaveWithAnOddBackup, IsLeftAsItWasWithTheReason) {
  if (GetParam().why == "Permission denied" && !permissions_apply())
    GTEST_SKIP() << "permission checks don't apply to this user";
  temp_folder temp;
  fs::path save = saves_in_config(temp.path()) / "A_1" / "A_1", backup = fs::path(save) += ".bak";
  write_bytes(save, "<userID />");
  write_bytes(mark_path_of(save), "");
  GetParam().make(backup);
  for (fs::path undo : {fs::path(), undo_program_path()}) {
    program_run result =
        undo.empty() ? plain_run(temp.path(), temp.path()) : plain_undo(temp.path(), temp.path());
    std::string step =
        undo.empty() ? "strip-user-ids: finish rewrite" : "strip-user-ids-undo: finish undo";
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, step + ", save left as it was: " + GetParam().why + ": '" +
                              save.string() + "'; its backup: '" + backup.string() + "'\n");
    EXPECT_EQ(read_bytes(save), "<userID />");
    EXPECT_TRUE(fs::exists(mark_path_of(save)));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkedSaveWithAnOddBackup, testing::ValuesIn(odd_backups_of_a_mark),
                         case_name());

TEST(CommandLine, IsAnsweredInThePlayersLanguage) {
  temp_folder temp;
  fs::path saves = test_saves(temp.path());
  write_bytes(saves / "Ann_1" / "Ann_1", "<a><userID>1</userID></a>");
  environment_changes french = test_environment(temp.path()), german = french;
  french.emplace_back("LANGUAGE", "fr");
  german.emplace_back("LANGUAGE", "de");
  program_run refused = run_program(french, temp.path(), {"--dry-run"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "strip-user-ids: ne prend aucun argument; pour choisir un autre dossier des "
            "sauvegardes, voir \"Where it looks\" dans le README: '--dry-run'\n");
  program_run help = run_program(german, temp.path(), {"-h"}, undo_program_path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Stellt die Originale wieder her, die strip-user-ids als "
                           "<Spielstand>.bak neben deinen Spielständen aufbewahrt hat",
                           0),
            0u)
      << help.out;
  EXPECT_NE(help.out.find("\nSpielstandordner: '" + saves.string() + "'\n"), std::string::npos)
      << help.out;
  EXPECT_EQ(read_bytes(saves / "Ann_1" / "Ann_1"), "<a><userID>1</userID></a>");
  EXPECT_FALSE(fs::exists(saves / "Ann_1" / "Ann_1.bak"));
}

}  // namespace
