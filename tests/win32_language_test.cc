// The messages of a player whose Windows display language is one that the program speaks: its own
// words in that language, and the system's texts in it too where Windows has them. The suite runs
// these cases in the display language that it is given (under Wine, LC_ALL): English, and French.

#include <windows.h>

#include <string>

#include "messages.h"
#include "test_support.h"
#include "translate.h"

namespace {

// Whether the display language of the user who runs the tests is French.
bool display_language_is_french() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_FRENCH;
}

TEST(DisplayLanguage, TheProgramSpeaksIt) {
  temp_folder temp;
  fs::path profile = temp.path() / "profile";
  program_run result = run_program({{"USERPROFILE", profile.native()}}, temp.path());
  EXPECT_EQ(result.status, 1);
  std::string said =
      display_language_is_french()
          ? "strip-user-ids: lister le dossier des sauvegardes: dossier introuvable: \""
          : "strip-user-ids: list the saves folder: no such folder: \"";
  EXPECT_EQ(result.err.rfind(said, 0), 0u) << result.err;
}

TEST(DisplayLanguage, SystemTextsComeInTheLanguageOfTheProgramsWords) {
  std::error_code denied(ERROR_ACCESS_DENIED, std::system_category());
  use_language({"en"});
  native_string english = error_text(denied);
  use_language({"fr"});
  native_string french = error_text(denied);
  use_language({});
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, ERROR_ACCESS_DENIED, MAKELANGID(LANG_FRENCH, SUBLANG_DEFAULT),
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  ASSERT_NE(length, 0u) << "no French text of the system's here: " << GetLastError();
  std::wstring system_french(text, length);
  LocalFree(text);
  EXPECT_EQ(system_french.rfind(french, 0), 0u) << utf8(fs::path(french));
  EXPECT_NE(french, english);
}

TEST(DisplayLanguage, CommandLineIsAnsweredInIt) {
  temp_folder temp;
  fs::path profile = temp.path() / "profile", farm = saves_of(profile) / "Ann_1";
  write_bytes(farm / "Ann_1", "<a><userID>1</userID></a>");
  bool french = display_language_is_french();
  program_run help = run_program({{"USERPROFILE", profile.native()}}, temp.path(), {"/?"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(
      help.out.rfind(french ? "Vide les identifiants utilisateur que Stardew Valley "
                              "enregistre dans vos sauvegardes"
                            : "Empties the user IDs that Stardew Valley records in your saves",
                     0),
      0u)
      << help.out;
  program_run refused = run_program({{"USERPROFILE", profile.native()}}, temp.path(), {utf8(farm)},
                                    undo_program_path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  std::string why = french ? "ne prend aucun argument; pour choisir un autre dossier des "
                             "sauvegardes, voir \"Where it looks\" dans le README"
                           : "takes no arguments; to choose another saves folder, see \"Where it "
                             "looks\" in the README";
  EXPECT_EQ(refused.err, "strip-user-ids-undo: " + why + ": " + shown(farm) + "\n");
  EXPECT_EQ(read_bytes(farm / "Ann_1"), "<a><userID>1</userID></a>");
  EXPECT_FALSE(fs::exists(farm / "Ann_1.bak"));
}

}  // namespace
