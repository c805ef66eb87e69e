// Finding the save files: every regular file below the saves folder whose name is a save's.

#include "platform.h"
#include "strip_user_ids.h"

namespace fs = std::filesystem;

std::vector<fs::path> find_save_files(fs::path saves) {
  return list_regular_files(
      saves, [](const native_string& name) { return std::regex_match(name, save_file_pattern); });
}
