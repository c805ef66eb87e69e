// Finding the save files: every regular file below the saves folder whose name is a save's.

#include "find_save_files.h"

#include <algorithm>
#include <cstddef>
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
                                 std::vector<fs::path>* folder_links) {
  std::vector<fs::path> files;
  walk_failure where;
  std::error_code error = list_regular_files(saves, wanted, files, where, folder_links);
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

saves_found find_save_files(const fs::path& saves) {
  saves_found found;
  // One walk: the saves, and the copies that stopped runs left beside them.
  std::vector<fs::path> files = find_files(
      saves,
      [](const native_string& name) { return is_save_name(name) || is_unfinished_copy(name); },
      &found.folder_links);
  for (fs::path& path : files) {
    if (is_unfinished_copy(path.filename().native()))
      found.leftovers[path.parent_path()].push_back(std::move(path));
    else
      found.saves.push_back(std::move(path));
  }
  return found;
}
