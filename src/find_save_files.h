// Discovery: which files below the saves folder are saves.
#pragma once

#include <filesystem>
#include <functional>
#include <regex>
#include <vector>

#include "platform.h"

// Selects save files by their whole name, as the platform spells it: not SaveGameInfo*, nor
// anything ending in _old, .vdf or .bak. Compiled once, before the run starts.
extern const std::basic_regex<std::filesystem::path::value_type> save_file_pattern;

bool is_save_name(const native_string& name);

// Every regular file in the tree below `saves` whose name `wanted` accepts, in walk order (see
// list_regular_files). Throws run_failure: operation::list_saves naming `saves` when it can't be
// listed, operation::follow_link naming an entry whose link target can't be reached for another
// reason than its absence, operation::list_folder naming a folder below that can't be listed.
// `folder_links`, where given, gets each link to a folder that the walk did not enter.
std::vector<std::filesystem::path> find_files(
    const std::filesystem::path& saves, const std::function<bool(const native_string&)>& wanted,
    std::vector<std::filesystem::path>* folder_links = nullptr);

// The save files in the tree below `saves`, in walk order (find_files).
std::vector<std::filesystem::path> find_save_files(std::filesystem::path saves);
