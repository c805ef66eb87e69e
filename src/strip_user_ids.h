// strip-user-ids: empties the user IDs recorded in the game's saves, keeping a backup of each.
#pragma once

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Selects save files by their whole name, as the platform spells it: not SaveGameInfo*, nor
// anything ending in _old, .vdf or .bak. Compiled once, before run starts.
extern const std::basic_regex<std::filesystem::path::value_type> save_file_pattern;

// The element that strip_user_id empties, as an ECMAScript pattern. The rewrite finds it with a
// linear scan of the same meaning (find_user_id), since std::regex recurses once per character.
inline constexpr std::string_view user_id_pattern = "<userID>\\d*</userID>";

// What each match of user_id_pattern becomes.
inline constexpr std::string_view user_id_replacement = "<userID />";

// Where the original of the save being handled is when a failure ends the run, and which of the
// failure's paths is which.
enum class original_in {
  no_save,    // none was being handled: the failure is the walk's or the lock's
  save_copy,  // the save (first path) is as it was: copying it to its backup (second) failed
  save,       // the save (second path) is as it was: its backup (first) failed
  backup,     // the save (first path) was being written: its backup (second) holds the original
};

// The failure that ends a run: the operation's name, the system's error and the paths, as every
// filesystem_error carries them, and where the save's original is, set where it is thrown. The
// paths are kept as they are too, for a message that no conversion can fail on: the base gets
// only those that convert to UTF-8 (on Windows, a name may hold an unpaired surrogate).
class run_failure : public std::filesystem::filesystem_error {
 public:
  run_failure(std::string operation, std::error_code error, std::filesystem::path first,
              std::filesystem::path second = {}, original_in original = original_in::no_save);
  const std::string& operation() const noexcept { return operation_; }
  const std::filesystem::path& first() const noexcept { return first_; }
  const std::filesystem::path& second() const noexcept { return second_; }
  original_in original() const noexcept { return original_; }

 private:
  std::string operation_;
  std::filesystem::path first_, second_;
  original_in original_;
};

// Why the program left something as it was, in the player's words: the errors of the program's own
// category, beside the system's.
enum class run_error {
  another_run = 1,       // another run holds the saves folder
  backup_read_only,      // the existing backup is read-only
  backup_in_use,         // another program holds the existing backup open
  save_in_use,           // another program has locked the save
  save_changed,          // the save changed after its backup was made
  backup_is_the_save,    // the backup path leads to the save itself
  backup_is_other_save,  // the backup path is another save of the list
};
std::error_code make_error_code(run_error reason);
namespace std {
template <>
struct is_error_code_enum<run_error> : true_type {};
}  // namespace std

// The program: finds every save, backs it up and empties its user IDs. Returns the exit status: 0
// when every save was rewritten, 2 when some were left as they were, 1 when a failure ended the
// run. Prints one line on the standard error for each save left alone and for the failure. Holds
// the saves folder (lock_folder) for the whole run: a second run on it ends at once.
int run();

// The full paths of the save files in the tree below `saves`, in walk order. Returns the complete
// list or throws run_failure (see list_regular_files).
std::vector<std::filesystem::path> find_save_files(std::filesystem::path saves);

// A save that strip_user_id left as it was: the step that stopped, why, and the second file that
// the message names. Rewritten when `error` is empty.
struct left_as_it_was {
  std::string_view operation;
  std::error_code error;
  std::filesystem::path other;  // empty, or the backup that stays as it is now
};

// Backs up `save` and writes it anew with every user ID emptied, in these steps; each says where
// the save's original is if the run stops there, and what a failure throws (run_failure) or
// returns (left_as_it_was, the run going on).
//  1. "copy": the save is copied to a new file beside it, `save` + ".strip-user-ids-<pid>.bak",
//     with its permissions and owner, and flushed to the disk. The save and any earlier backup
//     are as they were; the new file is removed on failure. A read-only earlier backup returns
//     "replace backup"; a failure throws "copy_file" (save, backup), a failed flush "flush"
//     (backup, save).
//  2. "rename": the new file replaces the backup path (`save` + ".bak") by its name, and the
//     folder is flushed. The backup now holds the original, and so does the save. A backup that
//     another program holds returns "replace backup"; a failure throws "copy_file" (save,
//     backup), a failed flush "flush" (backup, save).
//  3. "read": the backup is read whole. Throws "open" or "read" (backup, save).
//  4. "open": the save is opened for writing, without emptying it, locked on Windows, and checked
//     to be the file that was copied, unchanged since. Returns "open for writing", "lock" or
//     "rewrite" (with the backup) when it can't be written, is locked or has changed.
//  5. "write": the save is emptied, written anew, flushed to the disk and closed. Its original is
//     in the backup; a failure throws "write" (save, backup).
left_as_it_was strip_user_id(std::filesystem::path save);

// Removes the new backups that a run stopped at step 1 or 2 left in the tree below `saves`.
void remove_unfinished_backups(const std::filesystem::path& saves);

// The first match of user_id_pattern in `text` at or after `from`, or an empty view at the end of
// `text` when there is none.
std::string_view find_user_id(std::string_view text, std::size_t from);

// Passes `content` to `write` in pieces, in order, with every match of user_id_pattern replaced by
// user_id_replacement.
void replace_user_ids(std::string_view content, const std::function<void(std::string_view)>& write);
