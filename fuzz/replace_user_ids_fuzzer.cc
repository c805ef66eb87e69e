// The rewrite's scan against std::regex_replace with the same pattern: the outputs must be equal,
// byte for byte.

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // std::regex recurses once per digit it matches: past this its own stack would overflow.
  if (size > 4096) return 0;
  std::string content(reinterpret_cast<const char*>(data), size);
  std::string ours;
  replace_user_ids(content, [&](std::string_view piece) { ours += piece; });
  static const std::regex pattern{std::string(user_id_pattern)};
  if (ours != std::regex_replace(content, pattern, std::string(user_id_replacement))) std::abort();
  return 0;
}
