#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "steam_libraries.h"
#include "test_support.h"

namespace {

using namespace std::string_literals;

// As Steam writes it today: one numbered entry a library, its path among other keys.
const std::string current_list =
    "\"libraryfolders\"\n{\n"
    "\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/home/deck/.local/share/Steam\"\n"
    "\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"413150\"\t\t\"1024\"\n\t\t}\n\t}\n"
    "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"/run/media/mmcblk0p1\"\n\t}\n}\n";

struct list_case {
  const char* name;
  std::string text;
  std::optional<std::vector<std::string>> paths;  // nullopt: no list
};

void PrintTo(const list_case& c, std::ostream* out) { *out << c.name; }

const list_case list_cases[] = {
    {"current", current_list,
     std::vector<std::string>{"/home/deck/.local/share/Steam", "/run/media/mmcblk0p1"}},
    {"older_steam",
     "\"LibraryFolders\"\r\n{\r\n\t\"TimeNextStatsReport\"\t\t\"1690000000\"\r\n"
     "\t\"ContentStatsID\"\t\t\"-123\"\r\n\t\"1\"\t\t\"/mnt/games/SteamLibrary\"\r\n}\r\n",
     std::vector<std::string>{"/mnt/games/SteamLibrary"}},
    {"comments_conditions_bare_words_and_escapes",
     "// written by hand\nlibraryfolders { 0 { PATH \"/a \\\"b\\\"\\\\c\" [$LINUX] } "
     "\"1\" { \"path\" \"/d\" } }",
     std::vector<std::string>{"/a \"b\"\\c", "/d"}},
    {"no_library", "\"libraryfolders\" { }", std::vector<std::string>{}},
    {"empty", "", std::nullopt},
    {"spaces_only", " \n\t\r\n", std::nullopt},
    {"another_list", "\"appstate\" { \"appid\" \"413150\" }", std::nullopt},
    {"not_text",
     "\x7f"
     "ELF\x02\x01\x01\0\0\0"s,
     std::nullopt},
    {"nul_inside_a_path", "\"libraryfolders\" { \"0\" { \"path\" \"/a\0b\" } }"s, std::nullopt},
    {"brace_that_closes_nothing", "\"libraryfolders\" { } }", std::nullopt},
    {"key_without_value", "\"libraryfolders\" { \"0\" }", std::nullopt},
    {"too_deep", "\"libraryfolders\" " + std::string(100, '{') + std::string(100, '}'),
     std::nullopt},
    {"block_as_a_key", "{ \"libraryfolders\" { } }", std::nullopt},
};

class LibraryList : public testing::TestWithParam<list_case> {};

TEST_P(LibraryList, ReadsThePathsOrSaysItIsNoList) {
  EXPECT_EQ(steam_library_paths(GetParam().text), GetParam().paths);
}

INSTANTIATE_TEST_SUITE_P(Cases, LibraryList, testing::ValuesIn(list_cases), case_name());

// A list cut short anywhere, as a full disk or a crash leaves it, is no list.
TEST(LibraryList, CutShortAnywhereIsNoList) {
  std::size_t end = current_list.rfind('}');
  for (std::size_t length = 0; length <= end; ++length)
    EXPECT_EQ(steam_library_paths(std::string_view(current_list).substr(0, length)), std::nullopt)
        << length;
}

}  // namespace

namespace {

// The libraries whose "apps" name the game, and only those: another game's id, an "apps" that is
// no block, an older Steam's bare path and no list at all give none.
TEST(SteamLibraries, WithTheGameAreThoseWhoseAppsNameIt) {
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> with_game;
  } cases[] = {
      {"current", current_list, {"/home/deck/.local/share/Steam"}},
      {"another_game",
       "\"libraryfolders\" { \"0\" { \"path\" \"/a\" \"apps\" { \"4131500\" \"1\" } } }",
       {}},
      {"apps_not_a_block",
       "\"libraryfolders\" { \"0\" { \"path\" \"/a\" \"apps\" \"413150\" } }",
       {}},
      {"older_steam", "\"LibraryFolders\" { \"1\" \"/mnt/games/SteamLibrary\" }", {}},
      {"no_list", "garbage {", {}},
      {"two_with_it",
       "libraryfolders { 0 { path /a apps { 413150 1 } } 1 { path /b apps { 7 1 } } "
       "2 { path /c APPS { 413150 2 } } }",
       {"/a", "/c"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(steam_libraries_with_app(c.text, "413150"), c.with_game) << c.name;
}

}  // namespace
