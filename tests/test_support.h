// Helpers shared by the tests: temporary folders on the real file system, whole-file reads and
// writes, and running the built program as a user would.
#pragma once

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "outcome.h"
#include "platform.h"

namespace fs = std::filesystem;

// A new, empty folder under the system's temporary folder; removed, with whatever it holds, when
// destroyed, read-only and unreadable entries included.
class temp_folder {
 public:
  temp_folder();
  ~temp_folder();
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The bytes of the file at `path`; fails the test when it can't be read.
std::string read_bytes(const fs::path& path);

// Creates the folders above `path` and writes `bytes` to it, replacing what was there.
void write_bytes(const fs::path& path, std::string_view bytes);

// Writes `bytes` at `save` and `backup_bytes` at its backup path, `save` + ".bak", creating the
// folders above them.
void write_save_and_backup(const fs::path& save, std::string_view bytes,
                           std::string_view backup_bytes);

// What one run of the program did.
struct program_run {
  int status = -1;
  std::string out;  // its standard output
  std::string err;  // its standard error
};

// The built strip-user-ids.
fs::path program_path();

// The built strip-user-ids-undo.
fs::path undo_program_path();

// The test builds of strip-user-ids and strip-user-ids-undo with their fault seam (Windows).
fs::path faults_program_path();
fs::path undo_faults_program_path();

// Environment variables to set (a value) or to remove (nullopt) for the program.
using environment_changes = std::vector<std::pair<std::string, std::optional<native_string>>>;

// Runs the built `program` (strip-user-ids unless it says otherwise) with `arguments` and the
// test's environment changed by `changes`, its input empty and its outputs captured in files under
// `scratch`.
program_run run_program(const environment_changes& changes, const fs::path& scratch,
                        const std::vector<std::string>& arguments = {},
                        const fs::path& program = program_path());

// A run of the program started and not waited for yet (Linux and macOS); `out_in_file` and
// `err_in_file` say whether its standard output and error go to files under `scratch`.
struct started_run {
  int pid;
  fs::path scratch;
  bool out_in_file = true, err_in_file = true;
};

#ifndef _WIN32
// Where a program that start_program starts writes, and what environment it gets (Linux and
// macOS): a descriptor of the test's for its standard output or error (a pipe's or a
// pseudo-terminal's end; -1: a file under the scratch folder), descriptors that it must not keep
// open (the test's end of that pipe), and, with `only_changes`, an environment of PATH and the
// changes alone rather than the test's own, changed.
struct program_streams {
  int out = -1, err = -1;
  std::vector<int> closed;
  bool only_changes = false;
};

// Starts the program as start_program below does, its streams and environment as `streams` says.
started_run start_program(const environment_changes& changes, const fs::path& scratch,
                          const std::vector<std::string>& arguments, const fs::path& program,
                          const program_streams& streams);
#endif

// The environment block of a process started with the test's environment changed by `changes`
// (Windows).
native_string environment_block(const environment_changes& changes);

// Starts the program as run_program does, without waiting for it to end.
started_run start_program(const environment_changes& changes, const fs::path& scratch,
                          const std::vector<std::string>& arguments = {},
                          const fs::path& program = program_path());

// Waits for `started` to end: what it did.
program_run wait_for(const started_run& started);

// A program running under another name than its own, to stand in for the game.
struct stand_in {
  std::uint64_t id = 0;   // its process id; 0 when it could not be started
  std::uintptr_t handle;  // what ends it: its process handle on Windows, its id elsewhere
};

// Starts a copy of the test's stand-in program, which does nothing, named `name` in `folder`;
// `command_name`, where not empty, is the first word of its command line instead of its path
// (POSIX: as Wine sets it for a Windows program).
stand_in start_stand_in(const fs::path& folder, const std::string& name,
                        const std::string& command_name = {});

// Ends `running` and waits until it has ended.
void stop(const stand_in& running);

// Whether the tests run with the rights of a user to whom permission checks apply. Fails the test
// when they don't where STRIP_USER_IDS_STRICT is set (CI sets it), where the permission cases
// must run.
bool permissions_apply();

// strip_user_id on `save` with no leftovers beside it; fails the test when it keeps a file of the
// program's own that it could not remove.
save_outcome strip_one(const fs::path& save);

// `content` with every user ID emptied, as the program writes it.
std::string stripped(std::string_view content);

// The line of a run of `program` that removed the mark beside `save`, made for another file than
// the one at its path now.
std::string mark_outgrown_line(const fs::path& save, std::string_view program = "strip-user-ids");

// `paths` in order, for comparing lists whose order the file system chooses.
std::vector<fs::path> sorted(std::vector<fs::path> paths);

// The text of `path` in UTF-8, as the program prints it.
std::string utf8(const fs::path& path);

// `path`, a name with nothing to escape, quoted as the program's messages quote it: 'path' on
// Linux and macOS, "path" on Windows.
std::string shown(const fs::path& path);

// `text`, ASCII or UTF-8, as native path text.
inline native_string native(std::string_view text) { return native_text(text); }

// Two saves below `saves`: A_1/A_1 holding <userID>1</userID> and B_2/B_2 holding
// <userID>2</userID>, written when made. One for a case to stop or hold, the other that the run
// must still rewrite.
struct two_saves {
  fs::path save, other;
  explicit two_saves(const fs::path& saves)
      : save(saves / "A_1" / "A_1"), other(saves / "B_2" / "B_2") {
    write_bytes(save, "<userID>1</userID>");
    write_bytes(other, "<userID>2</userID>");
  }
};

// The names in `folder`, sorted.
inline std::vector<fs::path> names_in(const fs::path& folder) {
  std::vector<fs::path> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename());
  return sorted(names);
}

// The line of the run, or of the undo, that leaves `save` for the player's `other` at its backup
// path, a name of another letter case in a folder that folds it.
inline std::string spelt_otherwise_line(bool undo, const fs::path& save, const fs::path& other) {
  return std::string(undo ? "strip-user-ids-undo: undo" : "strip-user-ids: back up") +
         ", save left as it was: its backup path leads to a file of yours whose name differs in "
         "letter case only; that file is kept as it is: move it away and run again: " +
         shown(save) + "; that file: " + shown(other) + "\n";
}

// The name of a table's row: its `name`, unless its file gives its type a row_name of its own.
template <typename Case>
std::string row_name(const Case& c) {
  return c.name;
}

// The name of a table's row in GoogleTest's listing: its row_name, each character that a test name
// can't hold ('.', a space) as '_', and `prefix` before it where the name may start with one.
struct case_name {
  const char* prefix = "";
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    std::string name = row_name(info.param);
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return prefix + name;
  }
};

// The saves folder of the profile folder `profile`, as Windows keeps it.
inline fs::path saves_of(const fs::path& profile) {
  return profile / "AppData" / "Roaming" / "StardewValley" / "Saves";
}

// The saves folder below the config folder `config`, as Linux and macOS keep it.
inline fs::path saves_in_config(const fs::path& config) {
  return config / "StardewValley" / "Saves";
}

// The environment that points the program at saves_in_config(`config`) on Linux and macOS.
inline environment_changes config_environment(const fs::path& config) {
  return {{"USERPROFILE", std::nullopt}, {"XDG_CONFIG_HOME", config.native()}};
}

// A run over saves_in_config(`config`), its outputs kept in `scratch`.
inline program_run plain_run(const fs::path& config, const fs::path& scratch) {
  return run_program(config_environment(config), scratch);
}

// An undo over saves_in_config(`config`), its outputs kept in `scratch`.
inline program_run plain_undo(const fs::path& config, const fs::path& scratch) {
  return run_program(config_environment(config), scratch, {}, undo_program_path());
}

// What follows the path in the message of a missing saves folder.
inline const std::string no_saves_folder_hint =
    "; the game has saved no farm here yet, or keeps its saves elsewhere (see the README)\n";

// Whether the program is built for Windows.
inline bool windows_program() { return program_path().extension() == ".exe"; }

// The saves folder below `temp` where a run of the program started by test_environment looks:
// in the profile folder "profile" on Windows, below the config folder "config" elsewhere.
inline fs::path test_saves(const fs::path& temp) {
  return windows_program() ? saves_of(temp / "profile") : saves_in_config(temp / "config");
}

// The environment that points the program at test_saves(`temp`).
inline environment_changes test_environment(const fs::path& temp) {
  if (windows_program()) return {{"USERPROFILE", (temp / "profile").native()}};
  return config_environment(temp / "config");
}

// Whether this system lets a user make a user and mount namespace (unshare -Urm). Fails the test
// when it doesn't where STRIP_USER_IDS_STRICT is set (CI sets it), where the cases that need one
// must run.
bool user_namespaces_allowed();
