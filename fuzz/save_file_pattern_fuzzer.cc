// The selection of save files by name against std::regex_match with the pattern's text, and both
// against what the pattern means: not empty, not SaveGameInfo*, not ending in _old, .vdf or .bak,
// and no line break, which "." doesn't match.

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "strip_user_ids.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1024) return 0;  // far past any file name's length
  std::string name(reinterpret_cast<const char*>(data), size);
  static const std::regex reference("^(?!SaveGameInfo)(?!.*(_old|\\.vdf|\\.bak)$).+$");
  bool selected = std::regex_match(name, save_file_pattern);
  bool meant = !name.empty() && !name.starts_with("SaveGameInfo") && !name.ends_with("_old") &&
               !name.ends_with(".vdf") && !name.ends_with(".bak") &&
               name.find_first_of("\r\n") == std::string::npos;
  if (selected != std::regex_match(name, reference) || selected != meant) std::abort();
  return 0;
}
