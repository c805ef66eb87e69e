// The reader of Steam's library list on any bytes: it must never fail, and the paths that it reads
// from a list, written again as a list of Steam's own form, must read back the same.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "steam_libraries.h"

namespace {

// `text` as a quoted string of the list.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto paths = steam_library_paths(text);
  if (!paths) return 0;
  std::string again = "\"libraryfolders\"\n{\n";
  for (std::size_t i = 0; i < paths->size(); ++i)
    again +=
        "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t" + quoted((*paths)[i]) + "\n\t}\n";
  again += "}\n";
  if (steam_library_paths(again) != paths) std::abort();
  return 0;
}
