// Finding the save files: every regular file below the saves folder whose name is a save's.

#include "find_save_files.h"

#include "run_failure.h"

namespace fs = std::filesystem;

namespace {

// Any name, line terminators and all ([\s\S], where "." would miss them), but SaveGameInfo*
// and names ending in _old, .vdf or .bak.
constexpr std::string_view save_file_pattern_text =
    "^(?!SaveGameInfo)(?![\\s\\S]*(_old|\\.vdf|\\.bak)$)[\\s\\S]+$";

}  // namespace

const std::basic_regex<fs::path::value_type> save_file_pattern(save_file_pattern_text.begin(),
                                                               save_file_pattern_text.end());

std::vector<fs::path> find_files(const fs::path& saves,
                                 const std::function<bool(const native_string&)>& wanted) {
  try {
    return list_regular_files(saves, wanted);
  } catch (const walk_failure& failure) {
    switch (failure.step) {
      case walk_step::open_top:
        throw run_failure(operation::list_saves, failure.error, failure.path);
      case walk_step::entry_status:
        throw run_failure(operation::follow_link, failure.error, failure.path);
      case walk_step::advance:
        break;
    }
    throw run_failure(operation::list_folder, failure.error, failure.path);
  }
}

bool is_save_name(const native_string& name) { return std::regex_match(name, save_file_pattern); }

std::vector<fs::path> find_save_files(fs::path saves) { return find_files(saves, is_save_name); }
