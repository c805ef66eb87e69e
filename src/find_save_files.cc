// Finding the save files: every regular file below the saves folder whose name is a save's.

#include "platform.h"
#include "strip_user_ids.h"

namespace fs = std::filesystem;

namespace {

// Any name, line terminators and all ([\s\S], where "." would miss them), but SaveGameInfo*
// and names ending in _old, .vdf or .bak.
constexpr std::string_view save_file_pattern_text =
    "^(?!SaveGameInfo)(?![\\s\\S]*(_old|\\.vdf|\\.bak)$)[\\s\\S]+$";

}  // namespace

const std::basic_regex<fs::path::value_type> save_file_pattern(save_file_pattern_text.begin(),
                                                               save_file_pattern_text.end());

std::vector<fs::path> find_save_files(fs::path saves) {
  return list_regular_files(
      saves, [](const native_string& name) { return std::regex_match(name, save_file_pattern); });
}
