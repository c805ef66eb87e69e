// Finding the save files: every regular file below the saves folder whose name is a save's.

#include "platform.h"
#include "strip_user_ids.h"

namespace fs = std::filesystem;

std::vector<fs::path> find_save_files(fs::path saves) {
  std::vector<fs::path> found;
  for (fs::path& file : list_regular_files(saves)) {
    if (std::regex_match(file.filename().native(), save_file_pattern))
      found.push_back(std::move(file));
  }
  return found;
}
