// The report that ends a run that a person watches at a terminal (a pseudo-terminal here), and
// the silence of a successful run on a pipe.

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
                            const std::vector<std::string>& arguments = {}) {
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
                                      {.out = writer, .closed = {reader}, .only_changes = true});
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
    "Each original is kept beside its save as <save>.bak; strip-user-ids-undo puts them back.\n"
    "If Steam asks at the game's next start which files to keep, keep this computer's: the "
    "cloud's copy still holds the user IDs.\n";

TEST(Report, AtATerminalSaysWhatEachRunDid) {
  temp_folder temp;
  fs::path config = temp.path() / "config", saves = saves_in_config(config);
  write_bytes(saves / "Farm_1" / "Farm_1", "<a><userID>1</userID><userID>22</userID></a>");
  write_bytes(saves / "Farm_2" / "Farm_2", "<a><userID>3</userID></a>");
  write_bytes(saves / "Farm_3" / "Farm_3", "<a>no user ID</a>");
  std::string folder = "Saves folder: '" + saves.string() + "'\n";

  program_run first = run_with_output(output::terminal, config, temp.path());
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.out, folder +
                           "2 saves had their user IDs emptied (3 user IDs in all), 0 were done "
                           "already, 1 held no user ID, 0 were left as they were.\n" +
                           undo_note);

  program_run again = run_with_output(output::terminal, config, temp.path());
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, folder +
                           "0 saves had their user IDs emptied (0 user IDs in all), 2 were done "
                           "already, 1 held no user ID, 0 were left as they were.\n" +
                           undo_note);

  // Played on since: the undo leaves it, and says so above the report.
  write_bytes(saves / "Farm_2" / "Farm_2", "<a><userID /> played on</a>");
  program_run undo = run_with_output(output::terminal, config, temp.path(), undo_program_path());
  EXPECT_EQ(undo.status, 2);
  EXPECT_NE(undo.err.find("Farm_2"), std::string::npos) << undo.err;
  EXPECT_EQ(undo.out, folder +
                          "1 save was put back from its backup, 1 needed nothing, 1 was left as "
                          "it was. The lines above say why.\n");
  EXPECT_EQ(read_bytes(saves / "Farm_1" / "Farm_1"),
            "<a><userID>1</userID><userID>22</userID></a>");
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
    std::string report =
        r.to == output::pipe
            ? ""
            : "Saves folder: '" + saves.string() + "'\n" + std::to_string(r.saves) +
                  " saves had their user IDs emptied (" + std::to_string(r.saves) +
                  " user IDs in all), 0 were done already, 0 held no user ID, 0 were left as they "
                  "were.\n" +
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
  EXPECT_EQ(result.out, "No save found in '" + saves.string() +
                            "' nor in any folder below it.\n"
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
                            "'\n0 saves had their user IDs emptied (0 user IDs in all), 0 were "
                            "done already, 0 held no user ID, 1 was left as it was. The lines "
                            "above say why.\n");
  EXPECT_FALSE(fs::exists(saves / "Farm_1" / "Farm_1.bak"));
}

TEST(Report, AtATerminalAFailureSaysThatNothingWasChanged) {
  temp_folder temp;
  fs::path config = temp.path() / "config", saves = saves_in_config(config);
  program_run result = run_with_output(output::terminal, config, temp.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "strip-user-ids: list the saves folder: no such folder: '" +
                            saves.string() + "'" + no_saves_folder_hint);
  EXPECT_EQ(result.out, "Nothing was changed. Mend what the line above says, then run again.\n");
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
      "English", {}, "1 save had its user IDs emptied", "(2 user IDs in all)", "it is compressed"};
  std::vector<language_case> cases = {
      // The game's languages, as their translations say the report's counts and a reason.
      {"de",
       {"LANG=de_DE.UTF-8"},
       "Bei 1 Spielstand wurden die Benutzer-IDs geleert",
       "(2 Benutzer-IDs insgesamt)",
       "er ist komprimiert"},
      {"es",
       {"LANG=es_ES.UTF-8"},
       "1 partida quedó con sus ID de usuario vaciados",
       "(2 ID de usuario en total)",
       "está comprimida"},
      {"fr",
       {"LANG=fr_FR.UTF-8"},
       "1 sauvegarde a eu ses identifiants utilisateur vidés",
       "(2 identifiants utilisateur en tout)",
       "elle est compressée"},
      {"it",
       {"LANG=it_IT.UTF-8"},
       "1 salvataggio ha avuto i suoi ID utente svuotati",
       "(2 ID utente in tutto)",
       "è compresso"},
      {"ja",
       {"LANG=ja_JP.UTF-8"},
       "1 件のセーブデータのユーザーIDを空にしました",
       "(ユーザーID 計 2 個)",
       "圧縮されています"},
      {"ko",
       {"LANG=ko_KR.UTF-8"},
       "세이브 파일 1개의 사용자 ID를 비움",
       "(사용자 ID 총 2개)",
       "압축되어 있습니다"},
      {"pt_BR",
       {"LANG=pt_BR.UTF-8"},
       "1 arquivo salvo teve seus IDs de usuário esvaziados",
       "(2 IDs de usuário no total)",
       "ele está compactado"},
      {"ru",
       {"LANG=ru_RU.UTF-8"},
       "В 1 сохранении очищены идентификаторы пользователей",
       "(всего 2 идентификатора)",
       "оно сжато"},
      {"zh_CN",
       {"LANG=zh_CN.UTF-8"},
       "1 个存档的用户 ID 已清空",
       "（共 2 个用户 ID）",
       "它已被压缩"},
      {"tr",
       {"LANG=tr_TR.UTF-8"},
       "1 kaydın kullanıcı kimlikleri boşaltıldı",
       "(toplam 2 kullanıcı kimliği)",
       "sıkıştırılmış"},
      {"hu",
       {"LANG=hu_HU.UTF-8"},
       "1 mentésben kiürültek a felhasználói azonosítók",
       "(összesen 2 felhasználói azonosító)",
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
