// The report that ends a run that a person watches: each saves folder on two lines, its path and
// what became of its saves; then what holds for all of them, and the line that says what to do.
// A script gets none of it: only lines about what went wrong, on the standard error.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "outcome.h"
#include "platform.h"
#include "vocabulary.h"

// What became of the saves of a folder or a run, each save in exactly one class.
struct save_counts {
  std::size_t emptied = 0;     // their user IDs emptied by this run; for the undo, put back
  std::size_t user_ids = 0;    // the user IDs that this run emptied in them
  std::size_t done = 0;        // done by an earlier run; for the undo, needing nothing
  std::size_t no_user_id = 0;  // held no user ID (strip-user-ids only)
  std::size_t left = 0;        // left as they were: each has its line above
  std::size_t unlisted = 0;    // folders below that could not be listed, their saves left

  // Counts `outcome`, as the rewrite or the undo returned it: no file is read for it.
  void add(const save_outcome& outcome, direction way);
  save_counts& operator+=(const save_counts& other);
  std::size_t saves() const { return emptied + done + no_user_id + left; }
  // Whether some save or folder was left, each with its line above.
  bool any_left() const { return left + unlisted > 0; }
};

// The two lines of a saves folder worked on: "Saves folder: 'path'", then its counts, the classes
// at 0 left out.
std::vector<native_string> folder_lines(direction way, const std::filesystem::path& folder,
                                        const save_counts& counts);

// The two lines of a saves folder not worked on: its path, then "not done: " and `why`.
std::vector<native_string> folder_not_done_lines(const std::filesystem::path& folder,
                                                 const native_string& why);

// What the report says once every folder is done.
struct run_summary {
  save_counts total;
  std::size_t folders = 0;    // the folders whose lines were printed
  std::size_t not_done = 0;   // of them, those not worked on
  bool ever_emptied = false;  // some save had its user IDs emptied, by this run or before
  bool errors_shown = true;   // the standard error is on the same terminal or console
  std::vector<std::filesystem::path> game_files;  // the game's own files that hold user IDs
};

// The closing lines of a run of `way` that reached its end: the counts of all folders where there
// were several, the game's own files that keep their user IDs, where the originals are and what
// to do; the last line says what to do, if anything.
std::vector<native_string> closing_lines(direction way, const run_summary& summary);

// What ended a run before its end, for the line that follows it.
enum class run_end {
  failure,       // a failure: its line says what to mend
  no_folder,     // the saves folder, or every place where the game keeps saves, is not there
  another_run,   // another run holds the saves folder, or every one of them
  game_running,  // the game runs: its line says to close it
};

// The line that follows what ended a run of `way`, for a person: what was changed, and what to do
// where that line doesn't say it; `handled` saves were handled before it. `errors_shown` says that
// the standard error is on the same terminal.
native_string after_failure_line(direction way, run_end cause, std::size_t handled,
                                 bool errors_shown);
