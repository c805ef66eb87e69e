// Started in a console of its own, as a double-click starts it, the program shows its report and
// waits for Enter before the window closes, after a successful run too; a key typed while a long
// run works is not taken for the answer. The test reads the program's console screen back and
// types Enter into it.

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "test_support.h"

namespace {

// What the window shows, in the display language of the user who runs the tests (under Wine,
// LC_ALL): English, or French.
struct window_words {
  std::string prompt, report, refusal, working, long_report, counts_with_one_left;
};
window_words words_of_display_language() {
  if (PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_FRENCH)
    return {
        "Appuyez sur Entrée pour fermer cette fenêtre.",
        "identifiants utilisateur vidés: 1 sauvegarde (1 identifiant)",
        "strip-user-ids: ne prend aucun argument: ne déposez rien dessus; double-cliquez dessus "
        "(pour choisir un autre dossier des sauvegardes, voir \"Where it looks\" dans le "
        "README): \"",
        "Traitement de 400 sauvegardes…",
        "identifiants utilisateur vidés: 400 sauvegardes (400 identifiants)",
        "identifiants utilisateur vidés: 1 sauvegarde (1 identifiant) · laissée "
        "intacte: 1 sauvegarde"};
  return {"Press Enter to close this window.",
          "user IDs emptied: 1 save (1 user ID)",
          "strip-user-ids: takes no arguments: drop nothing on it; double-click it (to choose "
          "another saves folder, see \"Where it looks\" in the README): \"",
          "Working on 400 saves…",
          "user IDs emptied: 400 saves (400 user IDs)",
          "user IDs emptied: 1 save (1 user ID) · left as it was: 1 save"};
}

// The text on the screen of the console that the test is attached to, its rows joined by line
// ends, trailing blanks dropped; or, `flat`, its rows whole and joined as they are, so that a
// line that the console wrapped reads as one.
std::string screen_text(bool flat = false) {
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return {};
  CONSOLE_SCREEN_BUFFER_INFO info;
  std::string text;
  if (GetConsoleScreenBufferInfo(out, &info)) {
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
      DWORD got = 0;
      ReadConsoleOutputCharacterW(out, row.data(), static_cast<DWORD>(row.size()), {0, y}, &got);
      std::wstring line = row.substr(0, got);
      while (!flat && !line.empty() && line.back() == L' ') line.pop_back();
      text += utf8(fs::path(line)) + (flat ? "" : "\n");
    }
  }
  CloseHandle(out);
  return text;
}

// Types Enter into the console that the test is attached to.
void type_enter() {
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  INPUT_RECORD keys[2] = {};
  for (int i = 0; i < 2; ++i) {
    keys[i].EventType = KEY_EVENT;
    keys[i].Event.KeyEvent.bKeyDown = i == 0;
    keys[i].Event.KeyEvent.wRepeatCount = 1;
    keys[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
    keys[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
  }
  DWORD written = 0;
  WriteConsoleInputW(in, keys, 2, &written);
  CloseHandle(in);
}

// What a start of the program in a console of its own showed, and how it ended.
struct console_run {
  std::string screen, flat_screen;  // screen_text's two forms, read once it waited
  bool waiting = false, still_running = false;
  DWORD ended = WAIT_FAILED, status = 99;
};

// Starts the program with `arguments` after its name in a console of its own and the environment
// `block`, as Explorer starts it; once it is still running, joins its console until `prompt`
// shows, and types Enter. `prepare` makes the test's files before each start.
console_run run_in_own_console(const std::wstring& arguments, std::wstring& block,
                               const std::string& prompt, void (*prepare)(const fs::path&),
                               const fs::path& profile) {
  console_run run;
  // Under Wine 8, on a loaded machine, the new console was at times seen shared with another
  // process, so that the program rightly didn't wait (its run otherwise done): such a start is
  // made again, twice at most, and the last one is judged.
  for (int attempt = 0; attempt < 3 && !(run.waiting && run.still_running); ++attempt) {
    prepare(profile);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + program_path().native() + L"\"" + arguments;
    if (!CreateProcessW(program_path().c_str(), command.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr,
                        &startup, &process)) {
      ADD_FAILURE() << "can't start the program: error " << GetLastError();
      return run;
    }
    CloseHandle(process.hThread);
    // A run over one save is done in well under the time given here; one that is still there
    // then waits. Only then does the test join its console: a second process in it would make
    // the program take it for a console that it shares.
    run.still_running = WaitForSingleObject(process.hProcess, 10'000) == WAIT_TIMEOUT;
    FreeConsole();
    bool attached = run.still_running && AttachConsole(process.dwProcessId);
    run.screen.clear();
    run.waiting = false;
    for (int tries = 0; attached && !run.waiting && tries < 100; ++tries) {
      run.screen = screen_text();
      run.waiting = run.screen.find(prompt) != std::string::npos;
      if (!run.waiting) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (attached) run.flat_screen = screen_text(true);
    if (attached) type_enter();
    run.ended = WaitForSingleObject(process.hProcess, 30'000);
    if (run.ended != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
    run.status = 99;
    GetExitCodeProcess(process.hProcess, &run.status);
    CloseHandle(process.hProcess);
    FreeConsole();
  }
  return run;
}

// Whether the test can open a console window of the program's own: under Wine, only on a display.
bool console_window_possible() {
  bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return !wine || GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) != 0;
}

fs::path farm_save(const fs::path& profile) { return saves_of(profile) / "Farm_1" / "Farm_1"; }

// One save with a user ID, and no backup.
void one_save(const fs::path& profile) {
  fs::remove(fs::path(farm_save(profile)) += ".bak");
  write_bytes(farm_save(profile), "<a><userID>1</userID></a>");
}

// The program started from Explorer with `arguments` after its name, over the saves below
// `profile` that `prepare` makes (one save by default): it must wait in its window until Enter is
// typed.
console_run started_from_explorer(const std::wstring& arguments, const fs::path& profile,
                                  void (*prepare)(const fs::path&) = one_save) {
  std::wstring block = environment_block({{"USERPROFILE", profile.native()}});
  console_run run =
      run_in_own_console(arguments, block, words_of_display_language().prompt, prepare, profile);
  EXPECT_TRUE(run.waiting && run.still_running)
      << "the window closed without waiting (status " << run.status << "); it showed:\n"
      << run.screen;
  EXPECT_EQ(run.ended, WAIT_OBJECT_0) << "Enter did not end the wait";
  return run;
}

TEST(DoubleClick, ReportThenWaitForEnterAfterASuccessfulRun) {
  // Under Wine a console window of its own needs a display: ctest gives it one (xvfb-run).
  if (!console_window_possible())
    GTEST_SKIP() << "under Wine without a display: ctest runs this case under xvfb-run";
  temp_folder temp;
  fs::path profile = temp.path() / "profile";
  console_run run = started_from_explorer(L"", profile);
  EXPECT_NE(run.screen.find(words_of_display_language().report), std::string::npos) << run.screen;
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(read_bytes(farm_save(profile)), "<a><userID /></a>");
}

// One save with a user ID and one compressed, which is left as it was.
void one_save_and_one_left(const fs::path& profile) {
  one_save(profile);
  fs::path compressed = saves_of(profile) / "Farm_2" / "Farm_2";
  write_bytes(compressed, std::string("\x1f\x8b\x08\0\0\0\0\0", 8));
}

TEST(DoubleClick, ReportCountsASaveLeftAsItWas) {
  if (!console_window_possible())
    GTEST_SKIP() << "under Wine without a display: ctest runs this case under xvfb-run";
  temp_folder temp;
  fs::path profile = temp.path() / "profile";
  console_run run = started_from_explorer(L"", profile, one_save_and_one_left);
  EXPECT_NE(run.flat_screen.find(words_of_display_language().counts_with_one_left),
            std::string::npos)
      << run.screen;
  EXPECT_EQ(run.status, 2u);
  EXPECT_EQ(read_bytes(farm_save(profile)), "<a><userID /></a>");
  EXPECT_FALSE(fs::exists(saves_of(profile) / "Farm_2" / "Farm_2.bak"));
}

// One save that holds no user ID, and no backup of it yet.
void one_save_without_user_ids(const fs::path& profile) {
  fs::remove(fs::path(farm_save(profile)) += ".bak");
  write_bytes(farm_save(profile), "<a>no user ID</a>");
}

// Over saves that never held a user ID, the window says nothing of backups, the undo or Steam
// Cloud: every such line names <save>.bak or the cloud, in any language, and none is there.
TEST(DoubleClick, ReportOverSavesWithoutUserIdsPromisesNoBackup) {
  if (!console_window_possible())
    GTEST_SKIP() << "under Wine without a display: ctest runs this case under xvfb-run";
  temp_folder temp;
  fs::path profile = temp.path() / "profile";
  console_run run = started_from_explorer(L"", profile, one_save_without_user_ids);
  EXPECT_EQ(run.status, 0u);
  EXPECT_NE(run.screen.find(utf8(saves_of(profile).filename())), std::string::npos) << run.screen;
  EXPECT_EQ(run.screen.find(".bak"), std::string::npos) << run.screen;
  EXPECT_EQ(run.screen.find("Steam"), std::string::npos) << run.screen;
  EXPECT_EQ(read_bytes(farm_save(profile)), "<a>no user ID</a>");
}

TEST(DoubleClick, DroppedFolderIsRefusedThenTheWindowWaitsForEnter) {
  if (!console_window_possible())
    GTEST_SKIP() << "under Wine without a display: ctest runs this case under xvfb-run";
  temp_folder temp;
  fs::path profile = temp.path() / "profile", dropped = farm_save(profile).parent_path();
  // Explorer puts a dropped folder's path, in quotes, after the program's.
  console_run run = started_from_explorer(L" \"" + dropped.native() + L"\"", profile);
  std::string refusal = words_of_display_language().refusal + utf8(dropped) + "\"";
  EXPECT_NE(run.flat_screen.find(refusal), std::string::npos) << run.screen;
  EXPECT_EQ(run.status, 1u);
  EXPECT_EQ(read_bytes(farm_save(profile)), "<a><userID>1</userID></a>");
  EXPECT_FALSE(fs::exists(fs::path(farm_save(profile)) += ".bak"));
}

// `count` saves, each some 20 KB with a user ID, and no backups: 400 make a run that takes a
// while.
constexpr int long_run_saves = 400;
fs::path numbered_save(const fs::path& profile, int i) {
  std::string name = "Farm_" + std::to_string(i);
  return saves_of(profile) / name / name;
}
void many_saves(const fs::path& profile, int count = long_run_saves) {
  std::string filler(20'000, 'x');
  for (int i = 0; i < count; ++i) {
    fs::remove(fs::path(numbered_save(profile, i)) += ".bak");
    write_bytes(numbered_save(profile, i), "<a><userID>1</userID>" + filler + "</a>");
  }
}
bool all_stripped(const fs::path& profile, int count = long_run_saves) {
  for (int i = 0; i < count; ++i)
    if (read_bytes(numbered_save(profile, i)).rfind("<a><userID />", 0) != 0) return false;
  return true;
}

TEST(DoubleClick, EnterTypedDuringALongRunDoesNotEndTheWait) {
  if (!console_window_possible())
    GTEST_SKIP() << "under Wine without a display: ctest runs this case under xvfb-run";
  temp_folder temp;
  fs::path profile = temp.path() / "profile";
  const window_words words = words_of_display_language();
  std::wstring block = environment_block({{"USERPROFILE", profile.native()}});
  std::string during, after;
  bool typed_during_run = false, waited = false, stripped_all = false, attached = false;
  DWORD ended = WAIT_FAILED, status = 99;
  // A start whose Enter could not be typed while it worked (the screen showed the prompt already),
  // or whose console was seen shared at its end (Wine 8 under load, see run_in_own_console), is
  // made again, twice at most; the last one is judged.
  for (int attempt = 0; attempt < 3 && !(typed_during_run && waited); ++attempt) {
    many_saves(profile);
    typed_during_run = waited = false;
    during.clear();
    after.clear();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + program_path().native() + L"\"";
    ASSERT_TRUE(CreateProcessW(program_path().c_str(), command.data(), nullptr, nullptr, FALSE,
                               CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT, block.data(),
                               nullptr, &startup, &process))
        << GetLastError();
    CloseHandle(process.hThread);
    // Joins the program's console while it works, for as short a while as it can: once the
    // working line shows, Enter is typed, and the test leaves the console before the run ends,
    // where the program asks whether it has its console to itself.
    FreeConsole();
    attached = false;
    for (int tries = 0; !attached && tries < 500; ++tries) {
      attached = AttachConsole(process.dwProcessId);
      if (!attached) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int tries = 0; attached && tries < 2000; ++tries) {
      during = screen_text();
      if (during.find(words.working) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (attached && during.find(words.working) != std::string::npos) {
      type_enter();
      typed_during_run = screen_text().find(words.prompt) == std::string::npos;
    }
    FreeConsole();
    // The run ends with its last save; then the report, and the wait, which the Enter typed
    // before must not end.
    for (int tries = 0; tries < 1200 && !stripped_all; ++tries) {
      if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) break;
      stripped_all = all_stripped(profile);
    }
    stripped_all = all_stripped(profile);
    waited = stripped_all && WaitForSingleObject(process.hProcess, 3'000) == WAIT_TIMEOUT;
    if (waited && AttachConsole(process.dwProcessId)) {
      for (int tries = 0; tries < 100 && after.find(words.prompt) == std::string::npos; ++tries) {
        after = screen_text(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      type_enter();
    }
    ended = WaitForSingleObject(process.hProcess, 30'000);
    if (ended != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
    status = 99;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    FreeConsole();
  }
  ASSERT_TRUE(typed_during_run) << "the working line never showed before the prompt (the test "
                                << (attached ? "joined" : "could not join")
                                << " the program's console); it showed:\n"
                                << during;
  EXPECT_TRUE(waited) << "the Enter typed during the run ended the wait (status " << status
                      << "); the screen showed:\n"
                      << during;
  EXPECT_NE(after.find(words.working), std::string::npos) << after;
  EXPECT_NE(after.find(words.long_report), std::string::npos) << after;
  EXPECT_NE(after.find(words.prompt), std::string::npos) << after;
  EXPECT_EQ(ended, WAIT_OBJECT_0) << "Enter typed after the report did not end the wait";
  EXPECT_EQ(status, 0u);
  EXPECT_TRUE(stripped_all);
}

// A long list with the output to a file (a pipe is the same to the program: no console): no
// working line, and a successful run prints nothing there.
TEST(LongList, NoWorkingLineWhereNoPersonReads) {
  temp_folder temp;
  fs::path profile = temp.path() / "profile";
  many_saves(profile, 101);
  program_run result = run_program({{"USERPROFILE", profile.native()}}, temp.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(all_stripped(profile, 101));
}

}  // namespace
