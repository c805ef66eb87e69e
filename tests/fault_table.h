// What the fault tables of both platforms share (fault_injection_test.cc with the preloaded shim,
// win32_fault_test.cc with the Windows seam): the save they fail on, and the shape of a row.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "fault_shim.h"
#include "outcome.h"
#include "own_files.h"
#include "run_failure.h"
#include "test_support.h"
#include "vocabulary.h"

// A save large enough to be written in several pieces, ending in "</SaveGame>", where the
// write.final point fails.
inline std::string original_save() {
  std::string text = "\xef\xbb\xbf<SaveGame><userID>76561198000000001</userID>";
  while (text.size() < 300'000) text += "<Item><name>Parsnip</name><stack>5</stack></Item>";
  return text + "<userID>76561198000000002</userID></SaveGame>";
}

// The file that holds the save's original once the run has stopped.
enum class holder { save, backup };

// One failure and what it must leave.
struct fault_case {
  fault_point point;  // the step, or the call within it, that fails
  int status;
  std::string message;  // the start of the message; the path that holds the original follows
  holder original_in;
  bool backup_replaced;  // whether the older backup was replaced by the original by then
  bool marked;           // whether the save's mark says that its write had begun
};

inline std::string row_name(const fault_case& c) { return name_of(c.point); }
inline void PrintTo(const fault_case& c, std::ostream* out) { *out << row_name(c); }

// The program's unfinished copies in the tree below `dir`.
inline std::vector<fs::path> unfinished_copies(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
    if (entry.path().filename().native().find(native(".strip-user-ids-")) != native_string::npos)
      found.push_back(entry.path());
  return found;
}

// What the failure `c` must leave, `result` its run: `save`, whose `original` it held, met the
// fault; its backup held "an older backup" before; `other` ("<userID>2</userID>") comes after it.
inline void expect_the_original_kept(const fault_case& c, const program_run& result,
                                     const fs::path& saves, const fs::path& save,
                                     const fs::path& other, const std::string& original) {
  fs::path backup = backup_path_of(save);
  EXPECT_EQ(result.status, c.status) << result.err;
  fs::path keeper = c.original_in == holder::save ? save : backup;
  EXPECT_EQ(read_bytes(keeper), original) << "the original is gone from " << utf8(keeper);
  EXPECT_EQ(read_bytes(backup), c.backup_replaced ? original : "an older backup");
  EXPECT_EQ(unfinished_copies(saves), std::vector<fs::path>{});
  EXPECT_EQ(fs::exists(mark_path_of(save)), c.marked);
  EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
  EXPECT_NE(result.err.find(shown(keeper)), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  // A save whose mark was made and stays says so, naming it.
  EXPECT_EQ(result.err.find("; the mark stays: " + shown(mark_path_of(save))) != std::string::npos,
            c.marked)
      << result.err;
  // A save left as it was doesn't stop the run; a failure does, before the next save.
  EXPECT_EQ(read_bytes(other), c.status == 2 ? "<userID />" : "<userID>2</userID>");
}

// What the player's next run, `next`, must make of it: the save rewritten from its original,
// which stays in its backup, and the other save done.
inline void expect_the_next_run_to_finish(const program_run& next, const fs::path& save,
                                          const fs::path& other, const std::string& original) {
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(read_bytes(save), stripped(original));
  EXPECT_EQ(read_bytes(backup_path_of(save)), original);
  EXPECT_FALSE(fs::exists(mark_path_of(save)));
  EXPECT_EQ(read_bytes(other), "<userID />");
}

// What the save holds once an undo has stopped.
enum class undo_left {
  rewrite,  // the rewrite, untouched: the undo stopped before writing it
  part,     // the start of what it was written with; the mark says so
  original  // the original: the write was done
};

// One failure of the undo and what it must leave.
struct undo_fault_case {
  fault_point point;
  int status;
  std::string message;  // the start of the message; the save's path follows
  undo_left save_holds;
  bool marked;
};

inline std::string row_name(const undo_fault_case& c) { return name_of(c.point); }
inline void PrintTo(const undo_fault_case& c, std::ostream* out) { *out << row_name(c); }

// What the undo's failure `c` must leave, `result` its run: `save` held the rewrite of
// `original`, which its backup holds; `other`, whose original was "<userID>2</userID>", comes
// after it and was rewritten too.
inline void expect_the_backup_kept(const undo_fault_case& c, const program_run& result,
                                   const fs::path& saves, const fs::path& save,
                                   const fs::path& other, const std::string& original) {
  EXPECT_EQ(result.status, c.status) << result.err;
  EXPECT_EQ(read_bytes(backup_path_of(save)), original) << "the original is gone from the backup";
  if (c.save_holds != undo_left::part) {
    EXPECT_EQ(read_bytes(save), c.save_holds == undo_left::rewrite ? stripped(original) : original);
  }
  EXPECT_EQ(unfinished_copies(saves), std::vector<fs::path>{});
  EXPECT_EQ(fs::exists(mark_path_of(save)), c.marked);
  EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
  EXPECT_NE(result.err.find(shown(save)), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(read_bytes(other), c.status == 2 ? "<userID>2</userID>" : "<userID />");
  EXPECT_EQ(read_bytes(backup_path_of(other)), "<userID>2</userID>");
}

// What the player's next undo, `next`, must make of it: every original back, each still in its
// backup.
inline void expect_the_next_undo_to_finish(const program_run& next, const fs::path& save,
                                           const fs::path& other, const std::string& original) {
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(read_bytes(save), original);
  EXPECT_EQ(read_bytes(backup_path_of(save)), original);
  EXPECT_FALSE(fs::exists(mark_path_of(save)));
  EXPECT_EQ(read_bytes(other), "<userID>2</userID>");
}

// The calls on files with a role that one run made, in order, as the shim or the seam traced them
// ("call role").
struct call_trace {
  std::vector<std::string> calls;

  long first(const std::string& call) const {
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  }
  long last(const std::string& call) const {
    auto found = std::find(calls.rbegin(), calls.rend(), call);
    return found == calls.rend() ? -1 : calls.rend() - found - 1;
  }
  std::string seen() const {
    std::string text;
    for (const std::string& call : calls) text += call + "; ";
    return text;
  }
};

// The trace written to `path`.
inline call_trace trace_in(const fs::path& path) {
  call_trace trace;
  std::istringstream lines(read_bytes(path));
  for (std::string line; std::getline(lines, line);) trace.calls.push_back(line);
  return trace;
}
