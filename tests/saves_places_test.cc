// Every place where the game keeps this user's saves on Linux, in a home of the test's own: the
// native game's, the Flatpak Steam's, and the Proton prefix of each library of each Steam.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform.h"
#include "test_support.h"

namespace {

const char* const save = "<SaveGame><userID>76561198000000001</userID></SaveGame>";

// Where the Windows game keeps its saves below a Steam library.
fs::path proton_saves(const fs::path& library) {
  return saves_of(library / "steamapps" / "compatdata" / "413150" / "pfx" / "drive_c" / "users" /
                  "steamuser");
}

// A home with the native game's saves, no Flatpak, and a Steam in ~/.local/share/Steam, reached
// again through ~/.steam/steam as on the Steam Deck, whose list names its own library, one on an
// SD card, one through a link, and one without the game; each folder with one save.
struct fake_home {
  temp_folder temp;
  fs::path home = temp.path() / "home";
  fs::path steam = home / ".local" / "share" / "Steam";
  fs::path list = steam / "steamapps" / "libraryfolders.vdf";
  fs::path card = temp.path() / "run" / "media" / "mmcblk0p1";
  fs::path linked = temp.path() / "linked";
  fs::path scratch = temp.path() / "scratch";
  // The folders with saves, in the order in which they are worked on.
  std::vector<fs::path> folders = {home / ".config" / "StardewValley" / "Saves",
                                   proton_saves(steam), proton_saves(card), proton_saves(linked)};

  fake_home() {
    for (const fs::path& folder : folders) write_bytes(folder / "Farm_1" / "Farm_1", save);
    fs::create_directories(temp.path() / "library");
    fs::rename(linked, temp.path() / "library" / "real");
    fs::create_directory_symlink(temp.path() / "library" / "real", linked);
    fs::create_directories(home / ".steam");
    fs::create_directory_symlink(steam, home / ".steam" / "steam");
    fs::create_directories(temp.path() / "nogame" / "steamapps");
    write_list("\"libraryfolders\"\n{\n" + library(0, steam) + library(1, card) +
               library(2, temp.path() / "nogame") + library(3, linked) + "}\n");
    fs::create_directories(scratch);
  }
  static std::string library(int number, const fs::path& path) {
    return "\t\"" + std::to_string(number) + "\"\n\t{\n\t\t\"path\"\t\t\"" + path.string() +
           "\"\n\t}\n";
  }
  void write_list(const std::string& text) { write_bytes(list, text); }
  // A run of `program` in this home, as a player's desktop starts it, its outputs on a pipe.
  program_run run(const fs::path& program = program_path()) {
    return run_program(
        {{"USERPROFILE", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}, {"HOME", home.native()}},
        scratch, {}, program);
  }
  // The same run watched by a person: its outputs on a terminal (a pseudo-terminal that
  // util-linux's script gives it), both in `out`.
  program_run watched(const fs::path& program = program_path()) {
    return run_program(
        {{"USERPROFILE", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}, {"HOME", home.native()}},
        scratch, {"-qec", "'" + program.string() + "'", "/dev/null"}, "/usr/bin/script");
  }
};

// What a run watched on a terminal wrote there, without the terminal's carriage returns.
std::string without_returns(const std::string& out) {
  std::string text;
  for (char c : out)
    if (c != '\r') text += c;
  return text;
}

// The lines of a run watched on a terminal that are about single folders and saves, as they are
// written: the messages, and each folder's two lines of the report, without its closing lines.
std::string program_lines(const std::string& out) {
  std::string lines, line;
  for (char c : without_returns(out)) {
    line += c;
    if (c != '\n') continue;
    if (line.starts_with("strip-user-ids") || line.starts_with("Saves folder: ") ||
        line.starts_with("  "))
      lines += line;
    line.clear();
  }
  return lines;
}

// The report's lines of a folder whose one save was done.
std::string done_line(const fs::path& folder, direction way = direction::strip) {
  return "Saves folder: '" + folder.string() + "'\n" +
         (way == direction::undo ? "  put back: 1 save\n"
                                 : "  user IDs emptied: 1 save (1 user ID)\n");
}

// The report's lines of a folder that another run holds.
std::string held_lines(const fs::path& folder) {
  return "strip-user-ids: lock: another run of strip-user-ids is working on this folder: '" +
         folder.string() + "'\nSaves folder: '" + folder.string() +
         "'\n  not done: another run of strip-user-ids is working on this folder\n";
}

const std::string undo_note =
    "Each original stays by its save as <save>.bak; strip-user-ids-undo restores it.\n"
    "If Steam asks, keep this computer's files: the cloud's copy still has user IDs.\n";

TEST(SavesPlaces, EachFolderThereIsWorkedOnOnceInOrderAndUndoneAlike) {
  fake_home h;
  program_run result = h.watched();
  EXPECT_EQ(result.status, 0) << result.out;
  std::string expected;
  for (const fs::path& folder : h.folders) expected += done_line(folder);
  EXPECT_EQ(without_returns(result.out),
            expected + "In all: user IDs emptied: 4 saves (4 user IDs)\n" + undo_note);
  for (const fs::path& folder : h.folders) {
    EXPECT_EQ(read_bytes(folder / "Farm_1" / "Farm_1"), stripped(save)) << folder;
    EXPECT_EQ(read_bytes(folder / "Farm_1" / "Farm_1.bak"), save) << folder;
  }
  program_run undo = h.watched(undo_program_path());
  EXPECT_EQ(undo.status, 0) << undo.out;
  expected.clear();
  for (const fs::path& folder : h.folders) expected += done_line(folder, direction::undo);
  EXPECT_EQ(without_returns(undo.out), expected + "In all: put back: 4 saves\n");
  for (const fs::path& folder : h.folders)
    EXPECT_EQ(read_bytes(folder / "Farm_1" / "Farm_1"), save) << folder;
  // For a script, a run that went well says nothing.
  program_run again = h.run();
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(again.out, "");
  for (const fs::path& folder : h.folders)
    EXPECT_EQ(read_bytes(folder / "Farm_1" / "Farm_1"), stripped(save)) << folder;
}

TEST(SavesPlaces, FlatpakSteamsSavesComeAfterTheNativeGames) {
  fake_home h;
  fs::path flatpak =
      h.home / ".var" / "app" / "com.valvesoftware.Steam" / "config" / "StardewValley" / "Saves";
  write_bytes(flatpak / "Farm_2" / "Farm_2", save);
  program_run result = h.watched();
  EXPECT_EQ(result.status, 0) << result.out;
  std::string expected = done_line(h.folders[0]) + done_line(flatpak);
  for (std::size_t i = 1; i < h.folders.size(); ++i) expected += done_line(h.folders[i]);
  EXPECT_EQ(program_lines(result.out), expected);
  EXPECT_EQ(read_bytes(flatpak / "Farm_2" / "Farm_2"), stripped(save));
}

// A list that can't be read leaves only its Steam's own library, and is named; the run still
// works on every folder it knows.
struct unread_case {
  const char* name;
  std::string text;
};

void PrintTo(const unread_case& c, std::ostream* out) { *out << c.name; }

const unread_case unread_cases[] = {
    {"empty", ""},
    {"cut_short", "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/ho"},
    {"not_text", std::string("\0\1\2\3garbage\xff\xfe", 13)},
};

class UnreadLibraryList : public testing::TestWithParam<unread_case> {};

TEST_P(UnreadLibraryList, LeavesTheSteamsOwnLibraryAndIsNamed) {
  fake_home h;
  h.write_list(GetParam().text);
  program_run result = h.watched();
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(program_lines(result.out),
            "strip-user-ids: read Steam's library list: it is not a list of Steam libraries; only "
            "the library of that Steam's own folder was looked in: '" +
                h.list.string() + "'\n" + done_line(h.folders[0]) + done_line(h.folders[1]));
  EXPECT_EQ(read_bytes(h.folders[1] / "Farm_1" / "Farm_1"), stripped(save));
  EXPECT_EQ(read_bytes(h.folders[2] / "Farm_1" / "Farm_1"), save);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadLibraryList, testing::ValuesIn(unread_cases), case_name());

TEST(SavesPlaces, AFolderThatAnotherRunHoldsIsLeftToItAndTheOthersAreWorkedOn) {
  fake_home h;
  file held;
  ASSERT_FALSE(open_folder(h.folders[1], held));
  ASSERT_FALSE(lock_folder(held));
  program_run result = h.watched();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(without_returns(result.out),
            done_line(h.folders[0]) + held_lines(h.folders[1]) + done_line(h.folders[2]) +
                done_line(h.folders[3]) + "In all: user IDs emptied: 3 saves (3 user IDs)\n" +
                undo_note +
                "1 folder was not done: run again once what its line says is over or mended.\n");
  EXPECT_EQ(read_bytes(h.folders[1] / "Farm_1" / "Farm_1"), save);
  EXPECT_EQ(read_bytes(h.folders[3] / "Farm_1" / "Farm_1"), stripped(save));
}

// Each folder's trouble is that folder's lines, and the others are done: one that can't be listed,
// a farm folder below one, and a library that the list names with the game and that is not there
// (an SD card taken out). A library without the game, not there either, is passed over in silence.
TEST(SavesPlaces, EachFoldersTroubleIsItsOwnLinesAndTheOthersAreDone) {
  fake_home h;
  const std::string with_game = "\t\t\"apps\"\n\t\t{\n\t\t\t\"413150\"\t\t\"1\"\n\t\t}\n";
  fs::path gone = h.temp.path() / "run" / "media" / "gone", other = h.temp.path() / "elsewhere";
  auto listed = [&](int number, const fs::path& path, bool game) {
    std::string entry = fake_home::library(number, path);
    return game ? entry.insert(entry.size() - 3, with_game) : entry;
  };
  h.write_list("\"libraryfolders\"\n{\n" + listed(0, h.steam, true) + listed(1, h.card, true) +
               listed(2, gone, true) + listed(3, other, false) + listed(4, h.linked, false) +
               "}\n");
  fs::path unreadable = h.folders[1], farm = h.folders[2] / "Farm_2";
  write_bytes(farm / "Farm_2", save);
  if (permissions_apply()) {
    fs::permissions(unreadable, fs::perms::none);
    fs::permissions(farm, fs::perms::none);
  }
  program_run result = h.watched();
  fs::permissions(unreadable, fs::perms::owner_all);
  fs::permissions(farm, fs::perms::owner_all);
  fs::path gone_saves = proton_saves(gone);
  std::string not_there =
      "its Steam library is not there (an SD card taken out, a drive not mounted?)";
  EXPECT_EQ(result.status, 2);
  std::string expected =
      done_line(h.folders[0]) +
      (permissions_apply()
           ? "strip-user-ids: list the saves folder: Permission denied: '" + unreadable.string() +
                 "'\nSaves folder: '" + unreadable.string() + "'\n  not done: Permission denied\n" +
                 "strip-user-ids: list a folder, its saves left as they were: Permission denied: "
                 "'" +
                 farm.string() + "'\nSaves folder: '" + h.folders[2].string() +
                 "'\n  user IDs emptied: 1 save (1 user ID) · folders not listed: 1 folder\n"
           : done_line(unreadable) + "Saves folder: '" + h.folders[2].string() +
                 "'\n  user IDs emptied: 2 saves (2 user IDs)\n") +
      "strip-user-ids: list the saves folder: " + not_there + ": '" + gone_saves.string() +
      "'\nSaves folder: '" + gone_saves.string() + "'\n  not done: " + not_there + "\n" +
      done_line(h.folders[3]);
  EXPECT_EQ(program_lines(result.out), expected);
  EXPECT_EQ(read_bytes(h.folders[0] / "Farm_1" / "Farm_1"), stripped(save));
  EXPECT_EQ(read_bytes(h.folders[2] / "Farm_1" / "Farm_1"), stripped(save));
  EXPECT_EQ(read_bytes(h.folders[3] / "Farm_1" / "Farm_1"), stripped(save));
  if (permissions_apply()) {
    EXPECT_EQ(read_bytes(unreadable / "Farm_1" / "Farm_1"), save);
    EXPECT_EQ(read_bytes(farm / "Farm_2"), save);
  }
}

// A list of Steam's libraries kept as a link (a dotfile manager's, a shared configuration) is read
// where it leads: the SD card's farm is done.
TEST(SavesPlaces, LinkedLibraryListIsRead) {
  fake_home h;
  fs::path real = h.temp.path() / "dotfiles" / "libraryfolders.vdf";
  fs::create_directories(real.parent_path());
  fs::rename(h.list, real);
  fs::create_symlink(real, h.list);
  program_run result = h.watched();
  EXPECT_EQ(result.status, 0) << result.out;
  std::string expected;
  for (const fs::path& folder : h.folders) expected += done_line(folder);
  EXPECT_EQ(program_lines(result.out), expected);
  EXPECT_EQ(read_bytes(h.folders[2] / "Farm_1" / "Farm_1"), stripped(save));
}

// A second double-click while the first run works on every folder: the lines say so, the report
// says nothing of saves not found, and the run ends as where the only folder is held: status 1,
// and the advice to wait.
TEST(SavesPlaces, EveryFolderHeldByAnotherRunIsSaidWithoutAReportOfNoSave) {
  fake_home h;
  std::vector<file> held(h.folders.size());
  std::string expected;
  for (std::size_t i = 0; i < h.folders.size(); ++i) {
    ASSERT_FALSE(open_folder(h.folders[i], held[i]));
    ASSERT_FALSE(lock_folder(held[i]));
    expected += held_lines(h.folders[i]);
  }
  program_run result = h.watched();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(
      without_returns(result.out),
      expected + "Nothing was changed. Wait until the other run has ended, then run again.\n");
  EXPECT_EQ(result.out.find("No save"), std::string::npos) << result.out;
  for (const fs::path& folder : h.folders)
    EXPECT_EQ(read_bytes(folder / "Farm_1" / "Farm_1"), save);
}

// The one place of most Linux players, held by another run: the same as where the environment
// names the folder, status 1 and the advice to wait.
TEST(SavesPlaces, TheOnlyFolderHeldByAnotherRunEndsTheRunWithTheAdviceToWait) {
  fake_home h;
  fs::remove_all(h.home / ".local");
  fs::remove_all(h.home / ".steam");
  file held;
  ASSERT_FALSE(open_folder(h.folders[0], held));
  ASSERT_FALSE(lock_folder(held));
  program_run result = h.watched();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(without_returns(result.out),
            held_lines(h.folders[0]) +
                "Nothing was changed. Wait until the other run has ended, then run again.\n");
  EXPECT_EQ(read_bytes(h.folders[0] / "Farm_1" / "Farm_1"), save);
}

TEST(SavesPlaces, NoneThereNamesWhereItLooked) {
  temp_folder temp;
  fs::path home = temp.path() / "home";
  fs::create_directories(home);
  program_run result = run_program(
      {{"USERPROFILE", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}, {"HOME", home.native()}},
      temp.path());
  EXPECT_EQ(result.status, 1);
  std::string looked;
  for (const fs::path& place :
       {home / ".config" / "StardewValley" / "Saves",
        home / ".var" / "app" / "com.valvesoftware.Steam" / "config" / "StardewValley" / "Saves",
        proton_saves(home / ".local" / "share" / "Steam"), proton_saves(home / ".steam" / "steam"),
        proton_saves(home / ".steam" / "debian-installation"),
        proton_saves(home / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" /
                     "Steam")})
    looked += "  '" + place.string() + "'\n";
  EXPECT_EQ(result.err,
            "strip-user-ids: find the saves: none of the folders where the game keeps saves is "
            "there; looked in:\n" +
                looked +
                "Usually the game has saved no farm for this user yet, or it keeps its saves "
                "elsewhere (see \"Where it looks\" in the README).\n");
}

// With a folder that the environment names, only that one, as before: the profile's, or another
// config folder's; ~/.config itself names every place.
struct named_case {
  const char* name;
  const char* variable;
  const char* below_temp;  // the variable's value
  bool every_place;
};

void PrintTo(const named_case& c, std::ostream* out) { *out << c.name; }

const named_case named_cases[] = {
    {"profile", "USERPROFILE", "profile", false},
    {"other_config", "XDG_CONFIG_HOME", "config", false},
    {"home_config_itself", "XDG_CONFIG_HOME", "home/.config/", true},
};

class NamedFolder : public testing::TestWithParam<named_case> {};

TEST_P(NamedFolder, IsTheOnlyOneUnlessItIsTheHomesConfig) {
  const named_case& c = GetParam();
  fake_home h;
  fs::path named = c.variable == std::string("USERPROFILE")
                       ? saves_of(h.temp.path() / c.below_temp)
                       : h.temp.path() / c.below_temp / "StardewValley" / "Saves";
  if (!c.every_place) write_bytes(named / "Farm_3" / "Farm_3", save);
  environment_changes changes = {
      {"USERPROFILE", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}, {"HOME", h.home.native()}};
  changes.push_back({c.variable, (h.temp.path() / c.below_temp).native()});
  program_run result = run_program(changes, h.scratch);
  EXPECT_EQ(result.status, 0) << result.err;
  for (std::size_t i = 0; i < h.folders.size(); ++i)
    EXPECT_EQ(read_bytes(h.folders[i] / "Farm_1" / "Farm_1"), c.every_place ? stripped(save) : save)
        << i;
  if (!c.every_place) {
    EXPECT_EQ(read_bytes(named / "Farm_3" / "Farm_3"), stripped(save));
    EXPECT_EQ(result.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NamedFolder, testing::ValuesIn(named_cases), case_name());

}  // namespace
