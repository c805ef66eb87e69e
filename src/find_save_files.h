// Discovery: which files below the saves folder are saves, and the one walk that finds them.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "platform.h"

// Whether `name`, a file name as the platform spells it, is a save's: not empty, not beginning
// with SaveGameInfo, not ending in _old, .vdf or .bak. Compared unit for unit, so letter case
// counts and any other unit (a line feed, U+2028) is a character like any other.
bool is_save_name(const native_string& name);

// Every regular file in the tree below `saves` whose name `wanted` accepts, in walk order (see
// list_regular_files). Throws run_failure: operation::list_saves naming `saves` when it can't be
// listed, operation::follow_link naming an entry whose link target can't be reached for another
// reason than its absence, operation::list_folder naming a folder below that can't be listed.
// `folder_links`, where given, gets each link to a folder that the walk did not enter.
std::vector<std::filesystem::path> find_files(
    const std::filesystem::path& saves, const std::function<bool(const native_string&)>& wanted,
    std::vector<std::filesystem::path>* folder_links = nullptr);

// What the one walk below a saves folder finds.
struct saves_found {
  std::vector<std::filesystem::path> saves;  // in walk order
  // The copies that stopped runs left (is_unfinished_copy), by the folder they are in.
  std::map<std::filesystem::path, std::vector<std::filesystem::path>> leftovers;
  std::vector<std::filesystem::path> folder_links;  // each link to a folder, not entered
};

// The save files in the tree below `saves`, and what else the run needs of the same walk
// (find_files, which says what it throws).
saves_found find_save_files(const std::filesystem::path& saves);
