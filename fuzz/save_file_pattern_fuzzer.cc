// is_save_name, the rule that selects save files by name, against a regular expression of the
// same rule: any name that is not empty, does not begin with SaveGameInfo and does not end in
// _old, .vdf or .bak, whatever bytes it holds, line terminators included. The two are written
// independently; an input on which they disagree is a finding.

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "find_save_files.h"

namespace {

// [\s\S] matches any character, where "." would miss the line terminators.
const std::regex save_name_oracle("^(?!SaveGameInfo)(?![\\s\\S]*(_old|\\.vdf|\\.bak)$)[\\s\\S]+$");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1024) return 0;  // far past any file name's length
  std::string name(reinterpret_cast<const char*>(data), size);
  if (is_save_name(name) != std::regex_match(name, save_name_oracle)) std::abort();
  return 0;
}
