// strip-user-ids: empties the user IDs recorded in the game's saves, keeping a backup of each.
#pragma once

#include <filesystem>
#include <functional>
#include <regex>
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

// The program: finds every save, backs it up and empties its user IDs. Returns the exit status: 0
// when every save was rewritten, 2 when some were left as they were, 1 when a failure ended the
// run. Prints one line on the standard error for each save left alone and for the failure.
int run();

// The full paths of the save files in the tree below `saves`, in walk order. Returns the complete
// list or throws filesystem_error (see list_regular_files).
std::vector<std::filesystem::path> find_save_files(std::filesystem::path saves);

// Copies `save` to its backup (its path with ".bak" appended), then writes it anew from the backup
// with every user ID emptied. Returns the error that kept `save` from being opened for writing, in
// which case it was left as it was; empty when it was rewritten. Throws filesystem_error
// "copy_file" (save, backup) when the copy fails and "open", "read" or "flush" (backup) when the
// backup can't be made durable and read back, in each case before the save is touched; throws
// "write" (save, backup) when writing the save fails, its original then being in the backup.
std::error_code strip_user_id(std::filesystem::path save);

// The first match of user_id_pattern in `text` at or after `from`, or an empty view at the end of
// `text` when there is none.
std::string_view find_user_id(std::string_view text, std::size_t from);

// Passes `content` to `write` in pieces, in order, with every match of user_id_pattern replaced by
// user_id_replacement.
void replace_user_ids(std::string_view content, const std::function<void(std::string_view)>& write);
