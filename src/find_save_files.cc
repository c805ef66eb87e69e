// Finding the save files: every regular file below the saves folder whose name is a save's.

#include "find_save_files.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <string_view>
#include <utility>

#include "own_files.h"
#include "run_failure.h"

namespace fs = std::filesystem;

namespace {

// Whether `name` begins, or ends, with the ASCII text `part`.
bool begins_with(const native_string& name, std::string_view part) {
  return name.size() >= part.size() && std::equal(part.begin(), part.end(), name.begin());
}
bool ends_with(const native_string& name, std::string_view part) {
  return name.size() >= part.size() &&
         std::equal(part.begin(), part.end(),
                    name.end() - static_cast<std::ptrdiff_t>(part.size()));
}

}  // namespace

bool is_save_name(const native_string& name) {
  return !name.empty() && !begins_with(name, "SaveGameInfo") && !ends_with(name, "_old") &&
         !ends_with(name, ".vdf") && !ends_with(name, ".bak");
}

std::vector<fs::path> find_files(const fs::path& saves,
                                 const std::function<bool(const native_string&)>& wanted,
                                 std::vector<fs::path>* folder_links,
                                 std::vector<unlisted_folder>* unlisted) {
  std::vector<fs::path> files;
  walk_failure where;
  std::error_code error = list_regular_files(saves, wanted, files, where, folder_links, unlisted);
  if (!error) return files;
  switch (where.step) {
    case walk_step::open_top:
      throw run_failure(operation::list_saves, error, where.path);
    case walk_step::entry_status:
      throw run_failure(operation::follow_link, error, where.path);
    case walk_step::advance:
      break;
  }
  throw run_failure(operation::list_folder, error, where.path);
}

namespace {

// `name` with the letter case of each ASCII letter turned: "Ann_1.BAK" gives "aNN_1.bak".
native_string case_turned(native_string name) {
  for (auto& c : name) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<fs::path::value_type>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<fs::path::value_type>(c - 'A' + 'a');
  }
  return name;
}

// Whether `name`, read without regard to the case of ASCII letters, is one that is_save_name
// passes over: "SaveGameInfo" at its start, or "_old", ".vdf" or ".bak" at its end.
bool folds_to_passed_over(native_string name) {
  for (auto& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<fs::path::value_type>(c - 'A' + 'a');
  return begins_with(name, "savegameinfo") || ends_with(name, "_old") || ends_with(name, ".vdf") ||
         ends_with(name, ".bak");
}

}  // namespace

bool folds_letter_case(const fs::path& entry) {
  native_string turned = case_turned(entry.filename().native());
  if (turned == entry.filename().native()) return false;
  file_status listed, other;
  return !status_of(entry, listed) && !status_of(entry.parent_path() / turned, other) &&
         same_file(listed, other);
}

bool is_game_file_name(const native_string& name) {
  return begins_with(name, "SaveGameInfo") || ends_with(name, "_old");
}

saves_found find_save_files(const fs::path& saves) {
  saves_found found;
  // One walk: the saves, and the copies that stopped runs left beside them.
  std::vector<fs::path> files = find_files(
      saves,
      [](const native_string& name) {
        return is_save_name(name) || is_unfinished_copy(name) || is_game_file_name(name);
      },
      &found.folder_links, &found.unlisted);
  // Whether each folder that lists a name passed over in another letter case folds letter case,
  // told once, by the first such name.
  std::map<fs::path, bool> folds;
  for (fs::path& path : files) {
    native_string name = path.filename().native();
    if (is_unfinished_copy(name)) {
      found.leftovers[path.parent_path()].push_back(std::move(path));
      continue;
    }
    if (is_game_file_name(name)) {
      found.game_files.push_back(std::move(path));
      continue;
    }
    if (folds_to_passed_over(name)) {
      auto [folder, first] = folds.try_emplace(path.parent_path(), false);
      if (first) folder->second = folds_letter_case(path);
      if (folder->second) {
        found.spelt_otherwise.push_back(std::move(path));
        continue;
      }
    }
    found.saves.push_back(std::move(path));
  }
  return found;
}
