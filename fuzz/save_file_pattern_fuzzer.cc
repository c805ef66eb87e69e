// The selection of save files by name against what the pattern means: any name that is not
// empty, does not start with SaveGameInfo and does not end in _old, .vdf or .bak, whatever bytes
// it holds, line terminators included.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "find_save_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1024) return 0;  // far past any file name's length
  std::string name(reinterpret_cast<const char*>(data), size);
  bool selected = std::regex_match(name, save_file_pattern);
  bool meant = !name.empty() && !name.starts_with("SaveGameInfo") && !name.ends_with("_old") &&
               !name.ends_with(".vdf") && !name.ends_with(".bak");
  if (selected != meant) std::abort();
  return 0;
}
