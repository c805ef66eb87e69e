// The report that ends a run that a person watches at a terminal (a pseudo-terminal here), and
// the silence of a successful run on a pipe.

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "test_support.h"

namespace {

enum class output { terminal, pipe };

// Runs `program` over the saves below `config` with its standard output on a pseudo-terminal or
// a pipe, its standard error in a file under `scratch`, `language` added to its environment, HOME
// `home` (else `config`) and `arguments` after its name: what it did, its output without the
// terminal's carriage returns.
program_run run_with_output(output to, const fs::path& config, const fs::path& scratch,
                            const fs::path& program = program_path(),
                            const std::vector<std::string>& language = {},
                            const fs::path& home = {},
                            const std::vector<std::string>& arguments = {},
                            bool errors_on_terminal = false) {
  program_run result;
  int reader = -1, writer = -1;
  if (to == output::terminal) {
    if (openpty(&reader, &writer, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
      return result;
    }
  } else {
    int ends[2];
    if (pipe(ends) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return result;
    }
    reader = ends[0];
    writer = ends[1];
  }
  environment_changes changes = {{"XDG_CONFIG_HOME", config.native()},
                                 {"HOME", (home.empty() ? config : home).native()}};
  for (const std::string& entry : language)
    changes.emplace_back(entry.substr(0, entry.find('=')), entry.substr(entry.find('=') + 1));
  started_run started = start_program(changes, scratch, arguments, program,
                                      {.out = writer,
                                       .err = errors_on_terminal ? writer : -1,
                                       .closed = {reader},
                                       .only_changes = true});
  close(writer);
  if (started.pid < 0) {
    close(reader);
    return result;
  }
  // A terminal's reader gets EIO once the program, its last writer, has ended.
  char buffer[4096];
  for (;;) {
    ssize_t got = read(reader, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i)
      if (buffer[i] != '\r') result.out += buffer[i];
  }
  close(reader);
  std::string out = std::move(result.out);
  result = wait_for(started);
  result.out = std::move(out);
  return result;
}

const std::string undo_note =
    "Each original stays by its save as <save>.bak; strip-user-ids-undo restores it.\n"
    "If Steam asks, keep this computer's files: the cloud's copy still has user IDs.\n";

// How many times the run opened a backup to read it, as the fault shim traced it.
long backup_reads(const fs::path& trace) {
  long opens = 0;
  std::istringstream lines(read_bytes(trace));
  for (std::string line; std::getline(lines, line);) opens += line == "open backup_input";
  fs::remove(trace);
  return opens;
}

// Each save in exactly one class, run after run: the first, a second, one after the game wrote a
// save anew, and the undo after a save was played on; the counts come from the steps that the
// run makes anyway, which open each save's backup at most once.
TEST(Report, AtATerminalCountsEachSaveOnceRunAfterRun) {
  temp_folder temp;
  fs::path config = temp.path() / "config", saves = saves_in_config(config);
  write_bytes(saves / "Farm_1" / "Farm_1", "<a><userID>1</userID><userID>22</userID></a>");
  write_bytes(saves / "Farm_2" / "Farm_2", "<a><userID>3</userID></a>");
  write_bytes(saves / "Farm_3" / "Farm_3", "<a>no user ID</a>");
  // An empty element is written anew, and held no user ID.
  write_bytes(saves / "Farm_4" / "Farm_4", "<a><userID></userID></a>");
  std::string folder = "Saves folder: '" + saves.string() + "'\n";
  fs::path trace = temp.path() / "trace";
#ifdef FAULT_SHIM
  // The fault shim traces each open of a backup; the static program takes no preloaded library.
  const std::vector<std::string> traced = {"LD_PRELOAD=" FAULT_SHIM,
                                           "ASAN_OPTIONS=verify_asan_link_order=0",
                                           "STRIP_USER_IDS_TRACE=" + trace.string()};
#else
  const std::vector<std::string> traced;
#endif
  struct run_case {
    const char* name;
    std::function<void()> before;
    bool undo;
    int status;
    std::string out;
  };
  const run_case runs[] = {
      {"first", [] {}, false, 0,
       folder + "  user IDs emptied: 2 saves (3 user IDs) · held no user ID: 2 saves\n" +
           undo_note},
      {"second", [] {}, false, 0,
       folder + "  done already: 2 saves · held no user ID: 2 saves\n" + undo_note},
      {"the game wrote Farm_2 anew",
       [&] { write_bytes(saves / "Farm_2" / "Farm_2", "<a><userID>3</userID> day 2</a>"); }, false,
       0,
       folder +
           "  user IDs emptied: 1 save (1 user ID) · done already: 1 save · held no user ID: 2 "
           "saves\n" +
           undo_note},
      // Played on since: the undo leaves it, and says so above the report.
      {"undo after Farm_1 was played on",
       [&] { write_bytes(saves / "Farm_1" / "Farm_1", "<a><userID /> played on</a>"); }, true, 2,
       folder + "  put back: 1 save · needed nothing: 2 saves · left as it was: 1 save\n"
                "Its messages on the standard error say why each save was left.\n"},
  };
  for (const run_case& c : runs) {
    c.before();
    program_run result = run_with_output(output::terminal, config, temp.path(),
                                         c.undo ? undo_program_path() : program_path(), traced);
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.err;
    EXPECT_EQ(result.out, c.out) << c.name;
    EXPECT_EQ(result.err.empty(), c.status == 0) << c.name << ": " << result.err;
    // Four saves, each backup opened once at most: by the step that compares, never for the
    // report.
    if (!traced.empty()) {
      long reads = backup_reads(trace);
      EXPECT_GT(reads, 0) << c.name;
      EXPECT_LE(reads, 4) << c.name;
    }
  }
  EXPECT_NE(read_bytes(saves / "Farm_1" / "Farm_1").find("played on"), std::string::npos);
  EXPECT_EQ(read_bytes(saves / "Farm_2" / "Farm_2"), "<a><userID>3</userID> day 2</a>");
  EXPECT_EQ(read_bytes(saves / "Farm_4" / "Farm_4"), "<a><userID /></a>");
}

// The report's lines after the counts: each only where it is true.
TEST(Report, AtATerminalSaysOnlyWhatIsTrue) {
  struct closing_case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // below the saves folder
    std::string after_counts;
  };
  const std::string with_id = "<a><userID>76561198000000001</userID></a>";
  const closing_case cases[] = {
      {"no save held a user ID",
       {{"Farm_1/Farm_1", "<a>none</a>"}, {"Farm_2/Farm_2", "<a><userID></userID></a>"}},
       "  held no user ID: 2 saves\n"},
      {"the game's own copies with user IDs",
       {{"Farm_1/Farm_1", with_id},
        {"Farm_1/Farm_1_old", with_id},
        {"Farm_1/SaveGameInfo", with_id},
        {"Farm_2/Farm_2", "<a>none</a>"},
        {"Farm_2/SaveGameInfo", "<a><userID></userID></a>"}},
       "  user IDs emptied: 1 save (1 user ID) · held no user ID: 1 save\n"
       "The game's copies keep user IDs: 'Farm_1/Farm_1_old', 'Farm_1/SaveGameInfo'; so do shared "
       "folders.\n" +
           undo_note},
      {"more than three of them",
       {{"A/A", "<a>none</a>"},
        {"A/A_old", with_id},
        {"A/SaveGameInfo", with_id},
        {"B/B_old", with_id},
        {"B/SaveGameInfo", with_id}},
       "  held no user ID: 1 save\n"
       "The game's 4 copies (SaveGameInfo, *_old) keep user IDs; so do shared folders.\n"},
  };
  for (const closing_case& c : cases) {
    temp_folder temp;
    fs::path config = temp.path() / "config", saves = saves_in_config(config);
    for (const auto& [name, bytes] : c.files) write_bytes(saves / name, bytes);
    program_run result = run_with_output(output::terminal, config, temp.path());
    EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
    EXPECT_EQ(result.out, "Saves folder: '" + saves.string() + "'\n" + c.after_counts) << c.name;
    // The game's own copies are left as they are.
    for (const auto& [name, bytes] : c.files)
      if (name.ends_with("_old") || name.find("SaveGameInfo") != std::string::npos)
        EXPECT_EQ(read_bytes(saves / name), bytes) << c.name << ": " << name;
  }
}

// The undo over saves that it has nothing to put back in: no backup (even one it can't open for
// writing), or a backup without user IDs of a save the game changed since.
TEST(Report, AtATerminalTheUndoSaysNothingOfSavesThatNeedNothing) {
  temp_folder temp;
  fs::path config = temp.path() / "config", saves = saves_in_config(config);
  fs::path read_only = saves / "Farm_1" / "Farm_1", played = saves / "Farm_2" / "Farm_2";
  write_bytes(played, "<a>none</a>");
  ASSERT_EQ(run_with_output(output::pipe, config, temp.path()).status, 0);
  write_bytes(played, "<a>none, day 2</a>");
  write_bytes(read_only, "<a><userID>1</userID></a>");
  fs::permissions(read_only, fs::perms::owner_read);
  program_run result = run_with_output(output::terminal, config, temp.path(), undo_program_path());
  fs::permissions(read_only, fs::perms::owner_all);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "Saves folder: '" + saves.string() + "'\n  needed nothing: 2 saves\n");
  EXPECT_EQ(read_bytes(played), "<a>none, day 2</a>");
}

// A long list: before the first save is handled, one line at a terminal says that the run is
// working; none for a list of 100, none on a pipe.
TEST(Report, ALongListIsSaidOnceBeforeTheRunAtATerminalOnly) {
  struct row {
    const char* name;
    int saves;
    output to;
    std::string first_line;
  } rows[] = {{"101 at a terminal", 101, output::terminal, "Working on 101 saves…\n"},
              {"100 at a terminal", 100, output::terminal, ""},
              {"101 on a pipe", 101, output::pipe, ""}};
  for (const row& r : rows) {
    temp_folder temp;
    fs::path config = temp.path() / "config", saves = saves_in_config(config);
    for (int i = 0; i < r.saves; ++i) {
      std::string name = "Farm_" + std::to_string(i);
      write_bytes(saves / name / name, "<a><userID>1</userID></a>");
    }
    program_run result = run_with_output(r.to, config, temp.path());
    EXPECT_EQ(result.status, 0) << r.name << ": " << result.err;
    EXPECT_EQ(result.err, "") << r.name;
    std::string report = r.to == output::pipe
                             ? ""
                             : "Saves folder: '" + saves.string() +
                                   "'\n  user IDs emptied: " + std::to_string(r.saves) +
                                   " saves (" + std::to_string(r.saves) + " user IDs)\n" +
                                   undo_note;
    EXPECT_EQ(result.out, r.first_line + report) << r.name;
    EXPECT_EQ(read_bytes(saves / "Farm_0" / "Farm_0"), "<a><userID /></a>") << r.name;
  }
}

TEST(Report, AtATerminalARunThatFoundNoSaveSaysWhereItLooked) {
  temp_folder temp;
  fs::path config = temp.path() / "config", saves = saves_in_config(config);
  fs::create_directories(saves / "Empty farm");
  program_run result = run_with_output(output::terminal, config, temp.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Saves folder: '" + saves.string() +
                            "'\n  no save in it nor in any folder below it\n"
                            "Usually the game has saved no farm for this user yet, or it keeps "
                            "its saves elsewhere (see \"Where it looks\" in the README).\n");
}

TEST(Report, AtATerminalARunThatLeftEverySaveMakesNoBackupPromise) {
  temp_folder temp;
  fs::path config = temp.path() / "config", saves = saves_in_config(config);
  write_bytes(saves / "Farm_1" / "Farm_1", std::string("\x1f\x8b\x08\0\0\0\0\0", 8));
  program_run result = run_with_output(output::terminal, config, temp.path());
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_EQ(result.out, "Saves folder: '" + saves.string() +
                            "'\n  left as it was: 1 save\n"
                            "Its messages on the standard error say why each save was left.\n");
  EXPECT_FALSE(fs::exists(saves / "Farm_1" / "Farm_1.bak"));
}

TEST(Report, AtATerminalAFailureSaysThatNothingWasChanged) {
  temp_folder temp;
  fs::path config = temp.path() / "config", saves = saves_in_config(config);
  program_run result = run_with_output(output::terminal, config, temp.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "strip-user-ids: list the saves folder: no such folder: '" +
                            saves.string() + "'" + no_saves_folder_hint);
  EXPECT_EQ(result.out,
            "Nothing was changed. There is nothing to mend: the game makes its saves folder when "
            "it first saves a farm.\n");
}

// The last line for a person says what to do after what ended the run, and only that: nothing to
// mend after a missing folder, wait after another run's lock, nothing more after the game's own
// line; the lines above only where the standard error is on the same terminal.
TEST(Report, AtATerminalTheLastLineFitsWhatEndedTheRun) {
  temp_folder temp;
  fs::path config = temp.path() / "config", saves = saves_in_config(config);
  write_bytes(saves / "Farm_1" / "Farm_1", "<a><userID>1</userID></a>");
  struct ending_case {
    const char* name;
    std::function<void()> before, after;
    bool errors_on_terminal;
    std::string err, last_line;
  };
  file held;
  const std::string quoted_saves = "'" + saves.string() + "'";
  // A file where the saves folder should be, and the folder back in its place.
  auto file_in_its_place = [&] {
    fs::rename(saves, temp.path() / "aside");
    write_bytes(saves, "a file");
  };
  auto folder_back = [&] {
    fs::remove(saves);
    fs::rename(temp.path() / "aside", saves);
  };
  const ending_case cases[] = {
      {"another run holds the folder",
       [&] {
         ASSERT_FALSE(open_folder(saves, held));
         ASSERT_FALSE(lock_folder(held));
       },
       [&] { held = file(); }, false,
       "strip-user-ids: lock: another run of strip-user-ids is working on this folder: " +
           quoted_saves + "\n",
       "Nothing was changed. Wait until the other run has ended, then run again.\n"},
      {"a file where the folder should be", file_in_its_place, folder_back, false,
       "strip-user-ids: list the saves folder: it is a file, not a folder: " + quoted_saves + "\n",
       "Nothing was changed. Mend what its message on the standard error says, then run "
       "again.\n"},
      {"the same, its message on the terminal", file_in_its_place, folder_back, true, "",
       "strip-user-ids: list the saves folder: it is a file, not a folder: " + quoted_saves +
           "\nNothing was changed. Mend what the line above says, then run again.\n"},
  };
  for (const ending_case& c : cases) {
    c.before();
    program_run result = run_with_output(output::terminal, config, temp.path(), program_path(), {},
                                         {}, {}, c.errors_on_terminal);
    c.after();
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << c.name << ": " << result.err;
    EXPECT_EQ(result.out, c.last_line) << c.name << ": " << result.err;
    EXPECT_EQ(read_bytes(saves / "Farm_1" / "Farm_1"), "<a><userID>1</userID></a>") << c.name;
  }
}

// The game running: its own line says what to do, and the last line only that nothing changed. Its
// name says GameRunning, so that it runs alone: the stand-in makes every other run refuse.
TEST(Report, AtATerminalGameRunningIsSaidOnceAndNothingWasChanged) {
  temp_folder temp;
  fs::path config = temp.path() / "config", saves = saves_in_config(config);
  write_bytes(saves / "Farm_1" / "Farm_1", "<a><userID>1</userID></a>");
  stand_in game = start_stand_in(temp.path() / "game", "StardewValley");
  ASSERT_NE(game.id, 0u);
  program_run result = run_with_output(output::terminal, config, temp.path());
  stop(game);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "strip-user-ids: the game is running (process " + std::to_string(game.id) +
                            "): close it, then run again\n");
  EXPECT_EQ(result.out, "Nothing was changed.\n");
  EXPECT_EQ(read_bytes(saves / "Farm_1" / "Farm_1"), "<a><userID>1</userID></a>");
}

// One run in each of the game's languages, and the choices that give English: the report's words
// on the terminal, with a count's plural form, and a message's on the standard error.
TEST(Report, InThePlayersLanguage) {
  struct language_case {
    const char* name;
    std::vector<std::string> environment;
    std::string one_save, two_ids, compressed;
  };
  const language_case english = {
      "English", {}, "user IDs emptied: 1 save", " (2 user IDs)", "it is compressed"};
  std::vector<language_case> cases = {
      // The game's languages, as their translations say the report's counts and a reason.
      {"de",
       {"LANG=de_DE.UTF-8"},
       "Benutzer-IDs geleert: 1 Spielstand",
       " (2 Benutzer-IDs)",
       "er ist komprimiert"},
      {"es",
       {"LANG=es_ES.UTF-8"},
       "ID de usuario vaciados: 1 partida",
       " (2 ID de usuario)",
       "está comprimida"},
      {"fr",
       {"LANG=fr_FR.UTF-8"},
       "identifiants utilisateur vidés: 1 sauvegarde",
       " (2 identifiants)",
       "elle est compressée"},
      {"it",
       {"LANG=it_IT.UTF-8"},
       "ID utente svuotati: 1 salvataggio",
       " (2 ID utente)",
       "è compresso"},
      {"ja",
       {"LANG=ja_JP.UTF-8"},
       "ユーザーIDを空にしたセーブデータ: 1 件",
       " (ユーザーID 2 個)",
       "圧縮されています"},
      {"ko",
       {"LANG=ko_KR.UTF-8"},
       "사용자 ID를 비움: 세이브 파일 1개",
       " (사용자 ID 2개)",
       "압축되어 있습니다"},
      {"pt_BR",
       {"LANG=pt_BR.UTF-8"},
       "IDs de usuário esvaziados: 1 arquivo salvo",
       " (2 IDs de usuário)",
       "ele está compactado"},
      {"ru",
       {"LANG=ru_RU.UTF-8"},
       "идентификаторы пользователя очищены: 1 сохранение",
       " (2 идентификатора)",
       "оно сжато"},
      {"zh_CN", {"LANG=zh_CN.UTF-8"}, "已清空用户 ID：1 个存档", " （2 个用户 ID）", "它已被压缩"},
      {"tr",
       {"LANG=tr_TR.UTF-8"},
       "kullanıcı kimlikleri boşaltıldı: 1 kayıt",
       " (2 kullanıcı kimliği)",
       "sıkıştırılmış"},
      {"hu",
       {"LANG=hu_HU.UTF-8"},
       "felhasználói azonosítók kiürítve: 1 mentés",
       " (2 felhasználói azonosító)",
       "tömörítve van"},
  };
  for (const auto& [name, environment] :
       std::initializer_list<std::pair<const char*, std::vector<std::string>>>{
           {"no language set", {}},
           {"C", {"LANG=C", "LANGUAGE=de"}},
           {"C.UTF-8", {"LC_ALL=C.UTF-8", "LANG=de_DE.UTF-8"}},
           {"POSIX", {"LC_MESSAGES=POSIX", "LANG=fr_FR.UTF-8"}},
           {"a language without a translation", {"LANG=pl_PL.UTF-8"}},
           {"English first in LANGUAGE", {"LANGUAGE=en:de", "LANG=de_DE.UTF-8"}}}) {
    language_case c = english;
    c.name = name;
    c.environment = environment;
    cases.push_back(c);
  }
  // LANGUAGE before LANG: its first language that has a translation.
  language_case before = cases.front();
  before.name = "LANGUAGE before LANG";
  before.environment = {"LANGUAGE=pl:" + std::string(cases.front().name), "LANG=ru_RU.UTF-8"};
  cases.push_back(before);

  temp_folder temp;
  fs::path config = temp.path() / "config", saves = saves_in_config(config);
  fs::path save = saves / "Farm_1" / "Farm_1";
  write_bytes(saves / "Farm_2" / "Farm_2", std::string("\x1f\x8b\x08\0\0\0\0\0", 8));
  for (const language_case& c : cases) {
    write_bytes(save, "<a><userID>1</userID><userID>2</userID></a>");
    fs::remove(fs::path(save) += ".bak");
    program_run result =
        run_with_output(output::terminal, config, temp.path(), program_path(), c.environment);
    EXPECT_EQ(result.status, 2) << c.name << ": " << result.err;
    EXPECT_NE(result.out.find(c.one_save), std::string::npos) << c.name << ":\n" << result.out;
    EXPECT_NE(result.out.find(c.two_ids), std::string::npos) << c.name << ":\n" << result.out;
    EXPECT_NE(result.err.find(c.compressed), std::string::npos) << c.name << ":\n" << result.err;
    EXPECT_EQ(read_bytes(save), "<a><userID /><userID /></a>") << c.name;
  }
}

// The block of `scene` in the section of `language` of the translators' table (po/filled.md): its
// lines, each with its line end; empty where the table has no such block.
std::string table_block(const std::string& table, const std::string& language,
                        const std::string& scene) {
  std::size_t section = table.find("\n## " + language + "\n");
  if (section == std::string::npos) return {};
  std::size_t next = table.find("\n## ", section + 1);
  std::size_t title = table.find("\n### " + scene + "\n\n```text\n", section);
  if (title == std::string::npos || title > next) return {};
  std::size_t begin = table.find("```text\n", title) + 8;
  std::size_t end = table.find("```\n", begin);
  return end == std::string::npos ? std::string() : table.substr(begin, end - begin);
}

// `text` with each `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// What a player reads in each language, as the translators' table has it: the program's first run,
// second run, undo, run over two of the game's places and help on a terminal, its standard error
// then its output, are the table's blocks, whose paths are the ones below a home of /home/ann.
TEST(Report, InEachLanguageAsTheTranslatorsTableHasIt) {
  std::string table = read_bytes(FILLED_TABLE_PATH);
  temp_folder temp;
  fs::path config = temp.path() / "config", saves = saves_in_config(config);
  for (const char* language :
       {"en", "de", "es", "fr", "hu", "it", "ja", "ko", "pt_BR", "ru", "tr", "zh_CN"}) {
    fs::remove_all(saves);
    write_bytes(saves / "Ann_123456789" / "Ann_123456789",
                "<a><userID>1</userID><userID>22</userID></a>");
    write_bytes(saves / "Bob_987654321" / "Bob_987654321", "<a><userID>3</userID></a>");
    write_bytes(saves / "Cid_555555555" / "Cid_555555555", "<a>no user ID</a>");
    std::vector<std::string> environment = {std::string("LANG=") + language + ".UTF-8"};
    auto expected = [&](const char* scene) {
      std::string block = table_block(table, language, scene);
      EXPECT_NE(block, "") << language << ": no block '" << scene << "' in " << FILLED_TABLE_PATH;
      return replaced(block, "/home/ann/.config/StardewValley/Saves", saves.string());
    };
    program_run first =
        run_with_output(output::terminal, config, temp.path(), program_path(), environment);
    EXPECT_EQ(first.status, 0) << language << ": " << first.err;
    EXPECT_EQ(first.err + first.out, expected("The report of a first run")) << language;
    program_run again =
        run_with_output(output::terminal, config, temp.path(), program_path(), environment);
    EXPECT_EQ(again.err + again.out, expected("The report of a second run")) << language;
    write_bytes(saves / "Bob_987654321" / "Bob_987654321", "<a><userID /> played on</a>");
    program_run undo =
        run_with_output(output::terminal, config, temp.path(), undo_program_path(), environment);
    EXPECT_EQ(undo.status, 2) << language;
    EXPECT_EQ(undo.err + undo.out, expected("The undo, one save played on since")) << language;

    // Two of the game's places, each with its counts joined as the language joins them.
    fs::path home = temp.path() / language;
    fs::path native = home / ".config" / "StardewValley" / "Saves";
    fs::path flatpak =
        home / ".var" / "app" / "com.valvesoftware.Steam" / "config" / "StardewValley" / "Saves";
    write_bytes(native / "Ann_123456789" / "Ann_123456789",
                "<a><userID>1</userID><userID>22</userID></a>");
    write_bytes(native / "Bob_987654321" / "Bob_987654321", "<a><userID>3</userID></a>");
    write_bytes(flatpak / "Cid_555555555" / "Cid_555555555", "<a><userID>4</userID></a>");
    write_bytes(flatpak / "Dee_111111111" / "Dee_111111111", "<a>no user ID</a>");
    program_run both = run_with_output(output::terminal, home / ".config", temp.path(),
                                       program_path(), environment, home);
    EXPECT_EQ(both.status, 0) << language << ": " << both.err;
    EXPECT_EQ(both.err + both.out,
              replaced(table_block(table, language, "Two folders"), "/home/ann", home.string()))
        << language;
    // The help, which names every place where the game may keep saves.
    for (const auto& [program, scene] : {std::pair{program_path(), "--help"},
                                         {undo_program_path(), "strip-user-ids-undo --help"}}) {
      program_run help = run_with_output(output::terminal, home / ".config", temp.path(), program,
                                         environment, home, {"--help"});
      EXPECT_EQ(help.status, 0) << language;
      EXPECT_EQ(help.err + help.out,
                replaced(table_block(table, language, scene), "/home/ann", home.string()))
          << language;
    }
  }
}

TEST(Report, OnAPipeASuccessfulRunPrintsNothing) {
  temp_folder temp;
  fs::path config = temp.path() / "config", saves = saves_in_config(config);
  write_bytes(saves / "Farm_1" / "Farm_1", "<a><userID>1</userID></a>");
  for (const fs::path& program : {program_path(), undo_program_path()}) {
    program_run result = run_with_output(output::pipe, config, temp.path(), program);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(read_bytes(saves / "Farm_1" / "Farm_1"), "<a><userID>1</userID></a>");
}

}  // namespace
