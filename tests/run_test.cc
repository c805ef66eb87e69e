// The built program, run as a user runs it, on a profile in a temporary folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>

#include "find_save_files.h"
#include "outcome.h"
#include "own_files.h"
#include "test_support.h"

namespace {

std::string save_text(int farmhands) {
  std::string text =
      "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"utf-8\"?><SaveGame><player>"
      "<userID>76561198000000001</userID></player>";
  for (int i = 0; i < farmhands; ++i)
    text += "<Farmer><name>F" + std::to_string(i) + "</name><userID>7656119800000000" +
            std::to_string(i) + "</userID></Farmer>";
  return text + "<farmhand><userID /></farmhand></SaveGame>";
}

// A profile with two farms, the files the game keeps beside them, and a save directly in Saves.
struct profile {
  temp_folder temp;
  fs::path path = temp.path() / "profile";
  fs::path saves = saves_of(path);
  fs::path scratch = temp.path();
  std::map<fs::path, std::string> selected, unselected;

  profile() {
    selected[saves / "Ann_1" / "Ann_1"] = save_text(1);
    selected[saves / "Bob_2" / "Bob_2"] = save_text(3) + "\r\n\x1a<userID>1</userID>";
    selected[saves / "Loose"] = "<userID>42</userID>";
    unselected[saves / "Ann_1" / "SaveGameInfo"] = save_text(0);
    unselected[saves / "Ann_1" / "Ann_1_old"] = save_text(2);
    unselected[saves / "Ann_1" / "SaveGameInfo_old"] = save_text(0);
    unselected[saves / "steam_autocloud.vdf"] = "\"<userID>5</userID>\"";
    for (const auto& [path, bytes] : selected) write_bytes(path, bytes);
    for (const auto& [path, bytes] : unselected) write_bytes(path, bytes);
  }

  program_run run() const { return run_program({{"USERPROFILE", path.native()}}, scratch); }
};

fs::path backup_of(fs::path save) { return save += native(".bak"); }

TEST(Run, RewritesEverySaveAndBacksItUp) {
  profile p;
  program_run result = p.run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  for (const auto& [save, bytes] : p.selected) {
    EXPECT_EQ(read_bytes(save), stripped(bytes)) << save;
    EXPECT_EQ(read_bytes(backup_of(save)), bytes) << save;
  }
  for (const auto& [path, bytes] : p.unselected) {
    EXPECT_EQ(read_bytes(path), bytes) << path;
    EXPECT_FALSE(fs::exists(backup_of(path))) << path;
  }
}

TEST(Run, SeveralMegabyteSavesComeOutExact) {
  // Single-line saves of a few MB, as the game writes them, in farm folders named in CJK letters;
  // of different sizes, so that, whatever the walk's order, a save is read where a longer one was.
  const std::size_t sizes[] = {3'000'000, 700'000, 1'900'000};
  temp_folder temp;
  fs::path profile = temp.path() / "profile";
  fs::path saves = saves_of(profile);
  std::map<fs::path, std::pair<std::string, std::string>> expected;  // original, rewritten
  for (int farm = 0; farm < 3; ++farm) {
    std::string original = "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"utf-8\"?><SaveGame>";
    std::string rewritten = original;
    for (int i = 0; original.size() < sizes[farm]; ++i) {
      std::string item = "<Item><name>\xe8\xbe\xb2" + std::to_string(i) + "</name><stack>" +
                         std::to_string(i % 999) + "</stack></Item>";
      original += item;
      rewritten += item;
      if (i % 20011 == 7) {
        original += "<userID>765611980" + std::to_string(10000000 + i) + "</userID>";
        rewritten += "<userID />";
      }
    }
    original += "<userID /></SaveGame>";
    rewritten += "<userID /></SaveGame>";
    fs::path folder = saves / (native("\xe8\xbe\xb2\xe5\xa0\xb4_") + native(std::to_string(farm)));
    expected[folder / folder.filename()] = {original, rewritten};
    write_bytes(folder / folder.filename(), original);
    write_bytes(folder / "SaveGameInfo", original.substr(0, 5000));
    write_bytes(fs::path(folder / folder.filename()) += native("_old"), original);
  }
  write_bytes(saves / "steam_autocloud.vdf", "<userID>1</userID>");

  program_run result = run_program({{"USERPROFILE", profile.native()}}, temp.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  for (const auto& [save, bytes] : expected) {
    EXPECT_TRUE(read_bytes(save) == bytes.second) << save;
    EXPECT_TRUE(read_bytes(backup_of(save)) == bytes.first) << save;
    EXPECT_TRUE(read_bytes(save.parent_path() / "SaveGameInfo") == bytes.first.substr(0, 5000));
    EXPECT_TRUE(read_bytes(fs::path(save) += native("_old")) == bytes.first);
  }
  EXPECT_EQ(read_bytes(saves / "steam_autocloud.vdf"), "<userID>1</userID>");
}

// Every file below `folder`, with its bytes.
std::map<fs::path, std::string> files_below(const fs::path& folder) {
  std::map<fs::path, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[entry.path()] = read_bytes(entry.path());
  return files;
}

// What a command line gets: the version, the help, or the refusal; or, for the system's help
// switch, the help on Windows and the refusal elsewhere.
enum class answered { version, help, refusal, system_help };

struct command_line_case {
  const char* name;
  bool undo;
  std::vector<std::string> arguments;  // "FARM" stands for a farm folder's path
  answered answer;
};

const command_line_case command_line_cases[] = {
    {"version", false, {"--version"}, answered::version},
    {"help", false, {"--help"}, answered::help},
    {"short help", false, {"-h"}, answered::help},
    {"the system's help switch", false, {"/?"}, answered::system_help},
    {"a dry run", false, {"--dry-run"}, answered::refusal},
    {"a short dry run", false, {"-n"}, answered::refusal},
    {"a farm folder", false, {"FARM"}, answered::refusal},
    {"the version and the help", false, {"--version", "--help"}, answered::refusal},
    {"help after a folder", false, {"FARM", "--help"}, answered::refusal},
    {"the version misspelt", false, {"-version"}, answered::refusal},
    {"undo version", true, {"--version"}, answered::version},
    {"undo help", true, {"--help"}, answered::help},
    {"undo short help", true, {"-h"}, answered::help},
    {"undo a dry run", true, {"--dry-run"}, answered::refusal},
    {"undo a farm folder", true, {"FARM"}, answered::refusal},
};

void PrintTo(const command_line_case& c, std::ostream* out) { *out << c.name; }

class CommandLine : public testing::TestWithParam<command_line_case> {};

TEST_P(CommandLine, IsAnsweredAndTouchesNothing) {
  const command_line_case& c = GetParam();
  temp_folder temp;
  fs::path saves = test_saves(temp.path()), farm = saves / "Ann_1";
  write_bytes(farm / "Ann_1", save_text(1));
  write_bytes(farm / "SaveGameInfo", save_text(0));
  // The undo's turn comes after a run, where it would put the original back.
  if (c.undo) {
    ASSERT_EQ(run_program(test_environment(temp.path()), temp.path()).status, 0);
  }
  const std::map<fs::path, std::string> before = files_below(saves);
  std::vector<std::string> arguments = c.arguments;
  for (std::string& argument : arguments)
    if (argument == "FARM") argument = utf8(farm);
  const fs::path program = c.undo ? undo_program_path() : program_path();
  const std::string name = c.undo ? "strip-user-ids-undo" : "strip-user-ids";
  program_run result = run_program(test_environment(temp.path()), temp.path(), arguments, program);

  answered answer = c.answer;
  if (answer == answered::system_help)
    answer = windows_program() ? answered::help : answered::refusal;
  std::string out, err;
  int status = 0;
  if (answer == answered::version) {
    out = name + " " PROJECT_VERSION_TEXT "\n";
  } else if (answer == answered::help) {
    out = std::string(c.undo ? "Puts back the originals that strip-user-ids kept beside your saves "
                               "as <save>.bak, where a save is still what strip-user-ids made of "
                               "it.\n"
                             : "Empties the user IDs that Stardew Valley records in your saves, "
                               "and changes nothing else in them.\n") +
          "Saves folder: " + shown(saves) + "\n" +
          (c.undo ? "To empty the user IDs again, run strip-user-ids.\n"
                  : "Each original stays by its save as <save>.bak; strip-user-ids-undo "
                    "restores it.\n") +
          "It takes no arguments; to choose another saves folder, see \"Where it looks\" in the "
          "README.\n";
  } else {
    status = 1;
    err = name +
          ": takes no arguments; to choose another saves folder, see \"Where it looks\" in the "
          "README: " +
          shown(arguments.front()) + "\n";
  }
  EXPECT_EQ(result.status, status);
  EXPECT_EQ(result.out, out);
  EXPECT_EQ(result.err, err);
  EXPECT_EQ(files_below(saves), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(command_line_cases), case_name());

TEST(Run, AnyNumberOfRunsLeaveWhatOneRunLeaves) {
  profile p;
  for (int run = 0; run < 3; ++run) {
    program_run again = p.run();
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    for (const auto& [save, bytes] : p.selected) {
      EXPECT_EQ(read_bytes(save), stripped(bytes)) << save << ", run " << run;
      EXPECT_EQ(read_bytes(backup_of(save)), bytes) << save << ", run " << run;
    }
  }
}

TEST(Run, SaveTheGameWroteAnewIsBackedUpAnewWithOrWithoutUserIds) {
  profile p;
  ASSERT_EQ(p.run().status, 0);
  // A day later: one save written with its user IDs, one without any, one as the run left it.
  fs::path with_ids = p.saves / "Ann_1" / "Ann_1", without = p.saves / "Bob_2" / "Bob_2";
  std::string day_two = save_text(2) + "<day>2</day>", plain = stripped(save_text(5));
  write_bytes(with_ids, day_two);
  write_bytes(without, plain);
  program_run result = p.run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_bytes(with_ids), stripped(day_two));
  EXPECT_EQ(read_bytes(backup_of(with_ids)), day_two);
  EXPECT_EQ(read_bytes(without), plain);
  EXPECT_EQ(read_bytes(backup_of(without)), plain);
  EXPECT_EQ(read_bytes(backup_of(p.saves / "Loose")), "<userID>42</userID>");
}

// What a write from the backup leaves when it stops before its end and its mark is lost with a
// power cut: the save as the next run finds it, without its mark.
struct cut_short_case {
  const char* name;
  std::string (*save)(const std::string& original);
};

void PrintTo(const cut_short_case& c, std::ostream* out) { *out << c.name; }

const cut_short_case cut_short_cases[] = {
    {"rewrite_cut_short",
     [](const std::string& original) { return stripped(original).substr(0, 40); }},
    {"rewrite_with_lost_blocks",
     [](const std::string& original) {
       std::string save = stripped(original);
       std::fill(save.begin() + 20, save.begin() + 60, '\0');
       return save;
     }},
    {"undo_cut_short_with_its_user_ids",
     [](const std::string& original) {
       return original.substr(0, original.find("</player>") + 3);
     }},
    {"undo_whole_with_lost_blocks",
     [](const std::string& original) {
       std::string save = original;
       std::fill(save.end() - 30, save.end() - 10, '\0');
       return save;
     }},
    {"emptied", [](const std::string&) { return std::string(); }},
};

class CutShortWithoutItsMark : public testing::TestWithParam<cut_short_case> {};

TEST_P(CutShortWithoutItsMark, IsLeftAsItWasAndNeverBackedUp) {
  profile p;
  fs::path save = p.saves / "Ann_1" / "Ann_1";
  std::string original = p.selected[save];
  write_bytes(backup_of(save), original);
  std::string cut = GetParam().save(original);
  write_bytes(save, cut);
  for (int run = 0; run < 2; ++run) {
    program_run result = p.run();
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
              "strip-user-ids: back up, save left as it was: it is what a write from its backup "
              "leaves when it stops before its end, and its mark is gone; its backup holds its "
              "original: to go back to it, copy the backup over the save: " +
                  shown(save) + "; its backup, kept as it is: " + shown(backup_of(save)) + "\n");
    EXPECT_EQ(read_bytes(save), cut);
    EXPECT_EQ(read_bytes(backup_of(save)), original);
    EXPECT_EQ(read_bytes(p.saves / "Loose"), "<userID />");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CutShortWithoutItsMark, testing::ValuesIn(cut_short_cases),
                         case_name());

TEST(Run, EmptySavesFolderChangesNothing) {
  temp_folder temp;
  fs::path saves = saves_of(temp.path() / "profile");
  fs::create_directories(saves / "Farm_1");
  program_run result =
      run_program({{"USERPROFILE", (temp.path() / "profile").native()}}, temp.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(fs::is_empty(saves / "Farm_1"));
}

TEST(Run, MissingSavesFolderIsOneLineAndStatusOne) {
  temp_folder temp;
  fs::path profile = temp.path() / "nobody";
  program_run result = run_program({{"USERPROFILE", profile.native()}}, temp.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "strip-user-ids: list the saves folder: no such folder: " +
                            shown(saves_of(profile)) + no_saves_folder_hint);
}

TEST(Run, TrailingSeparatorInTheProfileIsKept) {
  profile p;
  native_string with_separator = p.path.native() + fs::path::preferred_separator;
  program_run result = run_program({{"USERPROFILE", with_separator}}, p.scratch);
  EXPECT_EQ(result.status, 0) << result.err;
  for (const auto& [save, bytes] : p.selected) EXPECT_EQ(read_bytes(save), stripped(bytes));

  temp_folder other;
  native_string missing = (other.path() / "nobody").native() + fs::path::preferred_separator;
  std::string doubled = utf8(other.path() / "nobody") +
                        utf8(fs::path(native("/")).make_preferred()) +
                        utf8(fs::path(native("/")).make_preferred()) + "AppData";
  result = run_program({{"USERPROFILE", missing}}, other.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find(doubled), std::string::npos) << result.err;
}

TEST(Run, ReadOnlySaveIsReportedAndTheOthersRewritten) {
  if (!permissions_apply()) GTEST_SKIP() << "permission checks don't apply to this user";
  profile p;
  fs::path locked = p.saves / "Bob_2" / "Bob_2";
  fs::permissions(locked, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  program_run result = p.run();
  EXPECT_EQ(result.status, 2);
  // Read-only where it is, on every platform: its mode bits, or its read-only attribute.
  EXPECT_EQ(result.err,
            "strip-user-ids: open for writing, save left as it was: it is read-only; "
            "make it writable, then run again: " +
                shown(locked) + "\n");
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
  for (const auto& [save, bytes] : p.selected) {
    EXPECT_EQ(read_bytes(save), save == locked ? bytes : stripped(bytes)) << save;
    if (save != locked) {
      EXPECT_EQ(read_bytes(backup_of(save)), bytes) << save;
    }
  }
  // No backup of the program's own making stands in the way of the next run.
  EXPECT_FALSE(fs::exists(backup_of(locked)));

  // Made writable again, the save is backed up and rewritten by the next run.
  fs::permissions(locked, fs::perms::owner_write, fs::perm_options::add);
  for (const auto& [save, bytes] : p.selected)
    if (save != locked) write_bytes(save, bytes);
  result = p.run();
  EXPECT_EQ(result.status, 0) << result.err;
  for (const auto& [save, bytes] : p.selected) {
    EXPECT_EQ(read_bytes(save), stripped(bytes)) << save;
    EXPECT_EQ(read_bytes(backup_of(save)), bytes) << save;
  }
}

TEST(Leftovers, OnlyTheProgramsOwnUnfinishedCopiesAreRemoved) {
  temp_folder temp;
  fs::path profile = temp.path() / "profile", farm = saves_of(profile) / "Farm";
  // A save whose name has the form of an older version's unfinished copy, with a read-only
  // backup: both are the player's.
  write_bytes(farm / "Farm.strip-user-ids-5", "<userID>5</userID>");
  write_bytes(farm / "Farm.strip-user-ids-5.bak", "its backup");
  fs::permissions(farm / "Farm.strip-user-ids-5.bak", fs::perms::owner_read);
  // Names near the form of the program's own copies, which are not.
  for (const char* name : {"Farm.strip-user-ids-.bak.bak", "Farm.strip-user-ids-1x.bak.bak",
                           "Farm.strip-user-ids-2.bak", "Farm-strip-user-ids-3.bak.bak"})
    write_bytes(farm / name, "the player's");
  fs::create_directories(farm / "Farm.strip-user-ids-4.bak.bak" / "inside");
  // Names of a copy of a save that isn't there, in this folder or another: the player's.
  write_bytes(farm / "Gone.strip-user-ids-79.bak.bak", "the player's");
  write_bytes(saves_of(profile) / "todo.strip-user-ids-3.bak.bak", "the player's");
  // What runs that were killed left beside the save Farm: removed, read-only or not.
  write_bytes(farm / "Farm", "<userID>1</userID>");
  write_bytes(farm / "Farm.strip-user-ids-77.bak.bak", "a copy cut short");
  write_bytes(farm / "Farm.strip-user-ids-78.bak.bak", "a copy of a read-only save");
  fs::permissions(farm / "Farm.strip-user-ids-78.bak.bak", fs::perms::owner_read);
  std::vector<fs::path> kept = names_in(farm);
  kept.erase(std::find(kept.begin(), kept.end(), fs::path("Farm.strip-user-ids-77.bak.bak")));
  kept.erase(std::find(kept.begin(), kept.end(), fs::path("Farm.strip-user-ids-78.bak.bak")));
  kept.push_back("Farm.bak");
  kept = sorted(kept);

  for (int run = 0; run < 2; ++run) {
    program_run result = run_program({{"USERPROFILE", profile.native()}}, temp.path());
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.err.rfind("strip-user-ids: replace backup, save left as it was: its backup "
                               "is read-only: " +
                                   shown({}).substr(0, 1),
                               0),
              0u)
        << result.err;
    EXPECT_EQ(names_in(farm), kept) << "run " << run;
    EXPECT_EQ(read_bytes(farm / "Farm.strip-user-ids-5.bak"), "its backup");
    EXPECT_EQ(read_bytes(farm / "Farm.strip-user-ids-5"), "<userID>5</userID>");
    EXPECT_EQ(read_bytes(farm / "Farm.strip-user-ids-2.bak"), "the player's");
    EXPECT_EQ(read_bytes(saves_of(profile) / "todo.strip-user-ids-3.bak.bak"), "the player's");
    EXPECT_EQ(read_bytes(farm / "Farm.bak"), "<userID>1</userID>");
  }
}

TEST(LongNames, SaveWhoseBackupNameJustFitsIsRewritten) {
  // The program's own files beside such a save get shortened names, which still tell saves apart.
  temp_folder temp;
  fs::path profile = temp.path() / "profile", farm = saves_of(profile) / "Farm";
  std::vector<fs::path> saves;
  for (std::size_t length : {231u, 245u, 251u}) {
    saves.push_back(farm / native(std::string(length - 1, 'F') + "1"));
    saves.push_back(farm / native(std::string(length - 1, 'F') + "2"));
  }
  for (const fs::path& save : saves) write_bytes(save, "<userID>1</userID>" + utf8(save));
  program_run result = run_program({{"USERPROFILE", profile.native()}}, temp.path());
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<fs::path> expected;
  for (const fs::path& save : saves) {
    EXPECT_EQ(read_bytes(save), "<userID />" + utf8(save));
    EXPECT_EQ(read_bytes(backup_of(save)), "<userID>1</userID>" + utf8(save));
    expected.push_back(save.filename());
    expected.push_back(backup_of(save).filename());
  }
  EXPECT_EQ(names_in(farm), sorted(expected));
  EXPECT_NE(mark_path_of(saves[4]), mark_path_of(saves[5]));
  EXPECT_LE(mark_path_of(saves[4]).filename().native().size(), 255u);
}

// A save with a long name, `farm`/F...F, left as a run stopped while writing it leaves it, but for
// its mark; its original, `original`, in its backup.
fs::path stopped_while_written(const fs::path& farm, const std::string& original) {
  fs::path save = farm / native(std::string(250, 'F'));
  write_save_and_backup(save, stripped(original).substr(0, original.size() / 2), original);
  return save;
}

TEST(LongNames, SaveNamedLikeAShortenedMarkAndTheLongSaveKeepTheirOwnMarks) {
  // Whichever of the two the walk meets first, and whichever a stopped run left marked.
  for (bool long_one_marked : {true, false}) {
    temp_folder temp;
    fs::path profile = temp.path() / "profile", farm = saves_of(profile) / "Farm";
    std::string original = save_text(3);
    fs::path long_one = farm / native(std::string(250, 'F'));
    // A save named as the long one's shortened mark up to its hash.
    native_string mark = mark_path_of(long_one).filename().native();
    std::size_t hash = mark.find(native("~"));
    ASSERT_NE(hash, native_string::npos) << utf8(mark_path_of(long_one));
    fs::path short_one = farm / mark.substr(0, hash + 9);
    fs::path marked = long_one_marked ? long_one : short_one;
    fs::path other = long_one_marked ? short_one : long_one;
    write_bytes(long_one, "");
    write_bytes(short_one, "");
    write_bytes(marked, stripped(original).substr(0, original.size() / 2));
    write_bytes(backup_of(marked), original);
    write_bytes(mark_path_of(marked), "");
    write_bytes(other, "<userID>2</userID>");
    program_run result = run_program({{"USERPROFILE", profile.native()}}, temp.path());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_bytes(marked), stripped(original)) << long_one_marked;
    EXPECT_EQ(read_bytes(backup_of(marked)), original) << long_one_marked;
    EXPECT_FALSE(fs::exists(mark_path_of(marked))) << long_one_marked;
    EXPECT_FALSE(fs::exists(mark_path_of(other))) << long_one_marked;
    EXPECT_EQ(read_bytes(other), "<userID />") << long_one_marked;
    EXPECT_EQ(read_bytes(backup_of(other)), "<userID>2</userID>") << long_one_marked;
  }
}

// The name that 1.2.0 gave the mark of an ASCII-named `save` too long for the plain one: its
// start, "~" and the FNV-1a hash of its name, then ".strip-user-ids.bak.bak".
fs::path mark_of_1_2_0(const fs::path& save) {
  std::string name = utf8(save.filename()), suffix = ".strip-user-ids.bak.bak";
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  char digits[10];
  std::snprintf(digits, sizeof digits, "~%08x", static_cast<unsigned>(hash));
  return save.parent_path() / native(name.substr(0, 255 - suffix.size() - 9) + digits + suffix);
}

TEST(LongNames, MarkThatTheEarlierVersionMadeIsStillFinished) {
  temp_folder temp;
  fs::path profile = temp.path() / "profile", farm = saves_of(profile) / "Farm";
  std::string original = save_text(3);
  fs::path save = stopped_while_written(farm, original);
  fs::path older = mark_of_1_2_0(save);
  write_bytes(older, "");
  ASSERT_NE(older, mark_path_of(save));
  program_run result = run_program({{"USERPROFILE", profile.native()}}, temp.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_bytes(save), stripped(original));
  EXPECT_EQ(read_bytes(backup_of(save)), original);
  EXPECT_FALSE(fs::exists(older));
  EXPECT_FALSE(fs::exists(mark_path_of(save)));
}

TEST(LongNames, CopiesThatStoppedRunsLeftAreSweptWhicheverVersionNamedThem) {
  temp_folder temp;
  fs::path profile = temp.path() / "profile", farm = saves_of(profile) / "Farm";
  fs::path save = farm / native(std::string(250, 'F'));
  write_bytes(save, "<userID>1</userID>");
  // The hash of the save's name, as each version's shortened mark carries it: this version's
  // FNV-1a of the name's bytes, 1.2.0's of its code units.
  auto hash_in = [](const fs::path& mark) {
    std::string name = utf8(mark.filename());
    return name.substr(name.find('~'), 9);
  };
  std::string hash = hash_in(mark_path_of(save)), older = hash_in(mark_of_1_2_0(save));
  std::string copy = ".strip-user-ids-99";
  // This version's, the hash before ".bak.bak"; 1.2.0's, the hash before ".strip-user-ids".
  std::string start(255 - copy.size() - hash.size() - 8, 'F');
  fs::path copies[] = {farm / native(start + copy + hash + ".bak.bak"),
                       farm / native(start + older + copy + ".bak.bak")};
  for (const fs::path& left : copies) write_bytes(left, "<userID>1</us");
  program_run result = run_program({{"USERPROFILE", profile.native()}}, temp.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(names_in(farm), sorted({save.filename(), backup_of(save).filename()}));
  EXPECT_EQ(read_bytes(save), "<userID />");
}

TEST(Run, FolderAtABackupPathIsOneSavesTroubleAndTheOthersAreDone) {
  profile p;
  fs::path save = p.saves / "Ann_1" / "Ann_1";
  fs::create_directories(backup_of(save) / "inside");
  program_run result = run_program({{"USERPROFILE", p.path.native()}}, p.scratch);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "strip-user-ids: replace backup, save left as it was: its backup path is a folder; "
            "move it away and run again: " +
                shown(save) + "; its backup: " + shown(backup_of(save)) + "\n");
  EXPECT_EQ(read_bytes(save), p.selected[save]);
  EXPECT_TRUE(fs::is_directory(backup_of(save) / "inside"));
  for (const auto& [path, bytes] : p.selected) {
    if (path == save) continue;
    EXPECT_EQ(read_bytes(path), stripped(bytes)) << path;
    EXPECT_EQ(read_bytes(backup_of(path)), bytes) << path;
  }
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(p.saves))
    EXPECT_EQ(entry.path().filename().native().find(native(".strip-user-ids")), native_string::npos)
        << entry.path();
}

TEST(Run, FileListedUnderTwoPathsIsHandledOnce) {
  temp_folder temp;
  fs::path profile = temp.path() / "profile", saves = saves_of(profile);
  write_bytes(saves / "A_1" / "A_1", "<userID>1</userID>");
  fs::create_directories(saves / "B_2");
  fs::create_hard_link(saves / "A_1" / "A_1", saves / "B_2" / "B_2");
  std::vector<fs::path> order = find_save_files(saves).saves;
  ASSERT_EQ(order.size(), 2u);
  program_run result = run_program({{"USERPROFILE", profile.native()}}, temp.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_bytes(order[0]), "<userID />");
  EXPECT_EQ(read_bytes(backup_of(order[0])), "<userID>1</userID>");
  EXPECT_FALSE(fs::exists(backup_of(order[1])));
}

// What a run that stopped while rewriting a save left, as the next run finds it: the save's
// mark, its backup, and the save as far as it got.
struct interrupted_case {
  const char* name;
  std::string (*save)(const std::string& original);
  bool finished;  // whether the next run finishes the rewrite
};

void PrintTo(const interrupted_case& c, std::ostream* out) { *out << c.name; }

const interrupted_case interrupted_cases[] = {
    {"not_emptied_yet", [](const std::string& original) { return original; }, true},
    {"emptied", [](const std::string&) { return std::string(); }, true},
    {"cut_short",
     [](const std::string& original) {
       std::string rewritten = stripped(original);
       return rewritten.substr(0, rewritten.size() / 2);
     },
     true},
    {"cut_in_an_element",
     [](const std::string& original) {
       std::string rewritten = stripped(original);
       return rewritten.substr(0, rewritten.find("<userID />") + 5);
     },
     true},
    {"written_whole", [](const std::string& original) { return stripped(original); }, true},
    {"blocks_lost_to_zeros",
     [](const std::string& original) {
       std::string rewritten = stripped(original);
       rewritten.resize(rewritten.size() * 3 / 4);
       std::fill(rewritten.begin() + 100, rewritten.begin() + rewritten.size() / 2, '\0');
       return rewritten;
     },
     true},
    {"all_zeros", [](const std::string& original) { return std::string(original.size(), '\0'); },
     true},
    {"undo_cut_short",
     [](const std::string& original) { return original.substr(0, original.size() / 3); }, true},
    {"played_on", [](const std::string& original) { return original + "<Day>2</Day>"; }, false},
    {"longer_zeros",
     [](const std::string& original) { return std::string(original.size() + 1, '\0'); }, false},
    {"something_else", [](const std::string&) { return std::string(500, 'x'); }, false},
};

class Interrupted : public testing::TestWithParam<interrupted_case> {};

TEST_P(Interrupted, RewriteIsFinishedFromTheBackupOrNothingChanges) {
  temp_folder temp;
  fs::path profile = temp.path() / "profile", saves = saves_of(profile);
  fs::path save = saves / "A_1" / "A_1", other = saves / "B_2" / "B_2";
  std::string original = save_text(40);
  std::string left = GetParam().save(original);
  write_save_and_backup(save, left, original);
  write_bytes(mark_path_of(save), "");
  write_bytes(other, "<userID>2</userID>");

  program_run result = run_program({{"USERPROFILE", profile.native()}}, temp.path());
  EXPECT_EQ(read_bytes(backup_of(save)), original);
  EXPECT_EQ(read_bytes(other), "<userID />");
  if (GetParam().finished) {
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_bytes(save), stripped(original));
    EXPECT_FALSE(fs::exists(mark_path_of(save)));
  } else {
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.rfind("strip-user-ids: finish rewrite, save left as it was: it changed "
                               "after a run stopped while writing it; its backup holds the "
                               "original of the save as it was then: ",
                               0),
              0u)
        << result.err;
    EXPECT_TRUE(result.err.ends_with("; its backup, kept as it is: " + shown(backup_of(save)) +
                                     "; the mark: " + shown(mark_path_of(save)) + "\n"))
        << result.err;
    EXPECT_EQ(read_bytes(save), left);
    EXPECT_TRUE(fs::exists(mark_path_of(save)));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Interrupted, testing::ValuesIn(interrupted_cases), case_name());

// What may stand at a marked save's backup path, or at its mark's path, other than what the
// program made there.
struct odd_file_case {
  const char* name;
  void (*make)(const fs::path& path);
  std::string why;  // the reason the message gives
};

void PrintTo(const odd_file_case& c, std::ostream* out) { *out << c.name; }

const odd_file_case unreadable_backups[] = {
    {"missing", [](const fs::path&) {}, ""},  // in the system's words
    {"folder", [](const fs::path& path) { fs::create_directories(path / "inside"); },
     "its backup is not a regular file"},
};

class MarkedSaveWithoutABackup : public testing::TestWithParam<odd_file_case> {};

TEST_P(MarkedSaveWithoutABackup, IsLeftAsItWasWithTheReasonAndTheBackupsName) {
  temp_folder temp;
  fs::path profile = temp.path() / "profile", save = saves_of(profile) / "A_1" / "A_1";
  write_bytes(save, "<userID>1</user");
  write_bytes(mark_path_of(save), "");
  GetParam().make(backup_of(save));
  program_run result = run_program({{"USERPROFILE", profile.native()}}, temp.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err.rfind("strip-user-ids: finish rewrite, save left as it was: ", 0), 0u)
      << result.err;
  EXPECT_TRUE(result.err.ends_with(GetParam().why + ": " + shown(save) +
                                   "; its backup: " + shown(backup_of(save)) + "\n"))
      << result.err;
  EXPECT_EQ(result.err.find("changed"), std::string::npos) << result.err;
  EXPECT_EQ(read_bytes(save), "<userID>1</user");
  EXPECT_TRUE(fs::exists(mark_path_of(save)));
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkedSaveWithoutABackup, testing::ValuesIn(unreadable_backups),
                         case_name());

const odd_file_case not_marks[] = {
    {"folder", [](const fs::path& path) { fs::create_directories(path); },
     "what is at its mark's path is no mark of this program's"},
    {"file_with_bytes", [](const fs::path& path) { write_bytes(path, "the player's notes"); },
     "what is at its mark's path is no mark of this program's"},
};

class NotAMark : public testing::TestWithParam<odd_file_case> {};

TEST_P(NotAMark, LeavesTheSaveAsItWasAndTheFileWhereItIs) {
  temp_folder temp;
  fs::path profile = temp.path() / "profile", saves = saves_of(profile);
  auto [save, other] = two_saves(saves);
  GetParam().make(mark_path_of(save));
  for (int run = 0; run < 2; ++run) {
    program_run result = run_program({{"USERPROFILE", profile.native()}}, temp.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "strip-user-ids: mark, save left as it was: " + GetParam().why +
                              "; move it away and run again: " + shown(save) +
                              "; the mark: " + shown(mark_path_of(save)) + "\n");
    EXPECT_EQ(read_bytes(save), "<userID>1</userID>");
    EXPECT_FALSE(fs::exists(backup_of(save)));
    EXPECT_TRUE(fs::exists(mark_path_of(save)));
    EXPECT_EQ(read_bytes(other), "<userID />");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NotAMark, testing::ValuesIn(not_marks), case_name());

TEST(LongNames, SaveWhoseBackupNameCantExistIsLeftAndTheOthersDone) {
  temp_folder temp;
  fs::path profile = temp.path() / "profile", farm = saves_of(profile) / "Farm";
  fs::path too_long = farm / native(std::string(252, 'F')), other = farm / "Farm";
  write_bytes(too_long, "<userID>1</userID>");
  write_bytes(other, "<userID>2</userID>");
  program_run result = run_program({{"USERPROFILE", profile.native()}}, temp.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "strip-user-ids: back up, save left as it was: its backup's name would be too long "
            "for the folder: " +
                shown(too_long) + "\n");
  EXPECT_EQ(read_bytes(too_long), "<userID>1</userID>");
  EXPECT_EQ(read_bytes(other), "<userID />");
  EXPECT_EQ(read_bytes(backup_of(other)), "<userID>2</userID>");
}

}  // namespace
