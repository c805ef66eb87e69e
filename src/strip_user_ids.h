// strip-user-ids: empties the user IDs recorded in the game's saves, keeping a backup of each.
#pragma once

#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "platform.h"
#include "vocabulary.h"

// Selects save files by their whole name, as the platform spells it: not SaveGameInfo*, nor
// anything ending in _old, .vdf or .bak. Compiled once, before run starts.
extern const std::basic_regex<std::filesystem::path::value_type> save_file_pattern;

// The element that strip_user_id empties, as an ECMAScript pattern. The rewrite finds it with a
// linear scan of the same meaning (find_user_id), since std::regex recurses once per character.
inline constexpr std::string_view user_id_pattern = "<userID>\\d*</userID>";

// What each match of user_id_pattern becomes.
inline constexpr std::string_view user_id_replacement = "<userID />";

// Where the original of the save being handled is when a failure ends the run.
enum class original_in {
  no_save,  // none was being handled: the failure is the walk's or the lock's
  save,     // in the save itself, which is as it was
  backup,   // in its backup: the save was being written
};

// The failure that ends a run: the operation's name, the system's error, the file it failed on
// and, when a save was being handled, that save, its backup and where its original is; set where
// it is thrown, so that the message says it.
class run_failure : public std::runtime_error {
 public:
  // A failure of the walk or the lock, on `file`.
  run_failure(operation op, std::error_code error, std::filesystem::path file);
  // A failure while `save` was handled, on `file`: the save, its backup or the program's own
  // file beside it.
  run_failure(operation op, std::error_code error, std::filesystem::path file,
              std::filesystem::path save, std::filesystem::path backup, original_in original);
  operation failed() const noexcept { return operation_; }
  std::error_code code() const noexcept { return error_; }
  const std::filesystem::path& file() const noexcept { return file_; }
  const std::filesystem::path& save() const noexcept { return save_; }
  const std::filesystem::path& backup() const noexcept { return backup_; }
  original_in original() const noexcept { return original_; }

 private:
  operation operation_;
  std::error_code error_;
  std::filesystem::path file_, save_, backup_;
  original_in original_ = original_in::no_save;
};

// The program of `way`: finds every save and, for direction::strip, backs it up and empties its
// user IDs; for direction::undo, puts back each backup whose save is still just its rewrite.
// Returns the exit status: 0 when every save was done (or needed nothing), 2 when some were left
// as they were or a file of the program's own could not be removed, 1 when a failure ended the
// run. Prints one line on the standard error for each of those, headed by the program's name.
// Holds the saves folder (lock_folder) for the whole run: a second run on it ends at once.
int run(direction way);

// Every regular file in the tree below `saves` whose name `wanted` accepts, in walk order (see
// list_regular_files). Returns the complete list or throws run_failure:
// "recursive_directory_iterator::recursive_directory_iterator" naming `saves` when it can't be
// listed, "directory_entry::status" naming an entry whose link target can't be reached for another
// reason than its absence, "recursive_directory_iterator::operator++" naming a folder below that
// can't be listed.
std::vector<std::filesystem::path> find_files(
    const std::filesystem::path& saves, const std::function<bool(const native_string&)>& wanted);

// Whether `name` is that of a save.
bool is_save_name(const native_string& name);

// The full paths of the save files in the tree below `saves`, in walk order (find_files).
std::vector<std::filesystem::path> find_save_files(std::filesystem::path saves);

// What the second file that a message names is to the save.
enum class other_file {
  backup,       // its backup, kept as it is
  other_save,   // another save, whose backup the save's backup path leads to
  mark,         // the mark of a write that a run left unfinished
  backup_path,  // the path of its backup, which could not be read
};

// A save that the program left as it was: the step that stopped, why, the second file that the
// message names and, where the mark stays too, the mark.
struct left_as_it_was {
  operation step;
  std::error_code why;
  std::filesystem::path other;  // empty, or the file that `role` says
  other_file role = other_file::backup;
  std::filesystem::path mark = {};
};

// A save written anew: with every user ID emptied, its original in its backup; or, by the undo,
// with its backup's bytes again.
struct rewritten {};

// A save that needed nothing: already its backup's rewrite or, for the undo, nothing to put back.
struct already_done {};

// What became of a save that the run went on from.
using save_outcome = std::variant<rewritten, already_done, left_as_it_was>;

// A file of the program's own that a run could not remove, and why.
struct leftover_kept {
  std::filesystem::path path;
  std::error_code error;
};

// The backup of `save`: its path with ".bak" appended.
std::filesystem::path backup_path_of(const std::filesystem::path& save);

// The mark beside `save` that says its original is in its backup while the save is written:
// `save` + ".strip-user-ids.bak.bak". Like every file of the program's own, its name before the
// last ".bak" ends in ".bak", so that it is never a save nor the backup of one; a name too long
// for the folder is shortened.
std::filesystem::path mark_path_of(const std::filesystem::path& save);

// Whether `name` has the form of a copy that a run left unfinished at step 3 or 4 (below), for
// some save: `<save>.strip-user-ids-<digits>.bak.bak`.
bool is_unfinished_copy(const native_string& name);

// Whether `leftover` is the name that a run with some process id gives its new copy of `save`.
bool is_copy_of(const std::filesystem::path& leftover, const std::filesystem::path& save);

// Backs up `save` and writes it anew with every user ID emptied, in these steps (rewrite_step, by
// the same names); each says where the save's original is if the run stops there, and what a
// failure throws (run_failure) or returns (left_as_it_was, the run going on).
//  1. "open": the save is opened for reading and writing, without emptying it or waiting, checked
//     to be a regular file, and locked against other runs (on Windows against every program).
//     Nothing has changed; one that can't be opened, isn't a file or is locked returns "open for
//     writing" or "lock". Its mark is looked for: something there that is no mark of the
//     program's, or that can't be told, returns "mark". The unfinished copies among `leftovers`
//     that are this save's are removed, now that no other run can be making one; those that can't
//     be are added to `kept`. When its mark is there, a run stopped during step 5: the write is
//     finished from the backup instead (below).
//  2. "read": the save is read whole; a failure throws "read" (save, backup). A save that holds no
//     user ID and is its backup's rewrite is done: already_done, and nothing changes. One that is
//     what a write from its backup leaves when it stops before its end (a beginning of the
//     rewrite or of the backup, bytes that a power cut lost read as zeros), its mark gone with the
//     power cut, returns "back up".
//  3. "copy": the save is copied to a new file beside it, `save` + ".strip-user-ids-<pid>.bak.bak",
//     with its permissions and owner, and flushed to the disk. The save and any earlier backup
//     are as they were; the new file is removed on failure. A read-only earlier backup returns
//     "replace backup", a folder that refuses the file "copy_file"; a failure throws "copy_file"
//     (save, backup), a failed flush "flush" (backup, save), and so does a copy that is not as
//     long as the save.
//  4. "rename": the new file replaces the backup path (backup_path_of) by its name; the mark is
//     created (mark_path_of), and the folder is flushed, which puts both names on the disk. The
//     backup now holds the original, and so does the save. A backup that another program holds,
//     or a folder that refuses the name, returns "replace backup" or "mark"; a failure throws
//     "copy_file" (save, backup), "mark" or "flush". The save must be unchanged since step 1, or
//     "rewrite" returns.
//  5. "write": the save is emptied, written anew and flushed to the disk. Its original is in the
//     backup, and the mark on the disk says so; a failure throws "write" (save, backup). Then the
//     save's path must still lead to it, as long as what was written, or "rewrite" returns. The
//     mark is removed while the save is still held, then the save is closed.
// A marked save is finished from its backup when it is what an unfinished write leaves: a
// beginning of the backup's rewrite or of the backup itself (an unfinished undo), no longer, any
// byte of it possibly zero (blocks that a power cut lost); step 5 is then done again without a
// new backup. Any other marked save, or one whose backup can't be read, returns "finish rewrite"
// and nothing changes.
save_outcome strip_user_id(std::filesystem::path save,
                           const std::vector<std::filesystem::path>& leftovers,
                           std::vector<leftover_kept>& kept);

// Puts the backup of `save` back over it where that takes back exactly what strip_user_id did,
// under the same lock, mark and flushes as its step 5: when the save is its backup's rewrite, or
// is marked and is what an unfinished write from its backup leaves. The save keeps its identity;
// the backup stays. A save that holds user IDs, is its backup already or has none needs nothing
// (already_done). Any other save, or a backup that is not a regular file or can't be read, returns
// "undo" or "finish undo", and nothing changes.
save_outcome undo_strip_user_id(std::filesystem::path save,
                                const std::vector<std::filesystem::path>& leftovers,
                                std::vector<leftover_kept>& kept);

// The first match of user_id_pattern in `text` at or after `from`, or an empty view at the end of
// `text` when there is none.
std::string_view find_user_id(std::string_view text, std::size_t from);

// Passes `content` to `write` in pieces, in order, with every match of user_id_pattern replaced by
// user_id_replacement.
void replace_user_ids(std::string_view content, const std::function<void(std::string_view)>& write);
