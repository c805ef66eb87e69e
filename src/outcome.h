// What became of a save that the run went on from.
#pragma once

#include <cstddef>
#include <filesystem>
#include <system_error>
#include <variant>

#include "vocabulary.h"

// What the second file that a message names is to the save.
enum class other_file {
  backup,       // its backup, kept as it is
  other_save,   // another save, which the save's backup path leads to
  mark,         // the mark of a write that a run left unfinished
  backup_path,  // the path of its backup, which could not be read
  shared_file,  // the file that its backup path and another save's lead to
  folder,       // its folder, which refuses a new file
};

// A save that the program left as it was: the step that stopped, why, the second file that the
// message names, the other save that it concerns too, if any, and, where the mark stays too, the
// mark.
struct left_as_it_was {
  operation step;
  std::error_code why;
  std::filesystem::path other;  // empty, or the file that `role` says
  other_file role = other_file::backup;
  std::filesystem::path mark = {};
  std::filesystem::path other_save = {};
};

// A save written anew: with every user ID emptied, its original in its backup; or, by the undo,
// with its backup's bytes again. `not_closed` is the error of a close that failed once the save
// was written, flushed and its mark removed: the save is done all the same.
struct rewritten {
  std::error_code not_closed = {};
  std::size_t user_ids = 0;  // the user IDs emptied (elements with digits); 0 for the undo
};

// A save that needed nothing: already its backup's rewrite or, for the undo, nothing to put back.
// `user_ids` says, for strip-user-ids, that the backup held user IDs that an earlier run emptied:
// without them the save simply held none.
struct already_done {
  bool user_ids = false;
};

using save_outcome = std::variant<rewritten, already_done, left_as_it_was>;
