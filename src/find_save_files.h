// Discovery: which files below the saves folder are saves, and the one walk that finds them.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "platform.h"

// Whether `name`, a file name as the platform spells it, is a save's: not empty, not beginning
// with SaveGameInfo, not ending in _old, .vdf or .bak. Compared unit for unit, so letter case
// counts and any other unit (a line feed, U+2028) is a character like any other; in a folder
// that doesn't tell letter case apart, find_save_files passes those over in any case.
bool is_save_name(const native_string& name);

// Whether `name` is that of one of the game's own files beside a save, which hold its user ID
// too: SaveGameInfo*, or a name that ends in _old.
bool is_game_file_name(const native_string& name);

// Every regular file in the tree below `saves` whose name `wanted` accepts, in walk order (see
// list_regular_files). Throws run_failure: operation::list_saves naming `saves` when it can't be
// listed, operation::follow_link naming an entry whose link target can't be reached for another
// reason than its absence, operation::list_folder naming a folder below that can't be listed.
// `folder_links`, where given, gets each link to a folder that the walk did not enter.
std::vector<std::filesystem::path> find_files(
    const std::filesystem::path& saves, const std::function<bool(const native_string&)>& wanted,
    std::vector<std::filesystem::path>* folder_links = nullptr,
    std::vector<unlisted_folder>* unlisted = nullptr);

// What the one walk below a saves folder finds.
struct saves_found {
  std::vector<std::filesystem::path> saves;  // in walk order
  // The copies that stopped runs left (is_unfinished_copy), by the folder they are in.
  std::map<std::filesystem::path, std::vector<std::filesystem::path>> leftovers;
  std::vector<std::filesystem::path> folder_links;  // each link to a folder, not entered
  // In folders that don't tell letter case apart (folds_letter_case), the files passed over for
  // a name that is_save_name passes over in another case: Ann_1.BAK, savegameinfo.
  std::vector<std::filesystem::path> spelt_otherwise;
  // The game's own files beside the saves (SaveGameInfo, a save's *_old copy), left as they are.
  std::vector<std::filesystem::path> game_files;
  // The folders below that could not be listed, each its own trouble (is_folder_trouble).
  std::vector<unlisted_folder> unlisted;
};

// Whether the folder of `entry`, a file that it lists, opens names without regard to letter case
// (Windows, macOS's default, FAT and exFAT, CIFS, a case-folding ext4 folder): the entry's name
// with the case of its ASCII letters turned leads to the same file. False where that can't be
// told (a name without such letters, a status that can't be taken).
bool folds_letter_case(const std::filesystem::path& entry);

// The save files in the tree below `saves`, and what else the run needs of the same walk
// (find_files, which says what it throws).
saves_found find_save_files(const std::filesystem::path& saves);
