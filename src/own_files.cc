// The names of the program's own files beside a save, and the sweep of a stopped run's copies.

#include "own_files.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "reasons.h"
#include "vocabulary.h"

namespace fs = std::filesystem;

namespace {

// Whether the code unit `c` continues a character begun before it.
bool continues_character(native_string::value_type c) {
  auto unit =
      static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<native_string::value_type>>(c));
  return sizeof c == 1 ? (unit & 0xc0) == 0x80 : unit >= 0xdc00 && unit < 0xe000;
}

// The path beside `save` named after it with `suffix`. A name that would be too long keeps the
// start of the save's name, whole characters only, and a hash of all of it: it then fits wherever
// the save's backup fits, and still differs from that of any other save in the folder.
fs::path own_file_of(const fs::path& save, std::string_view suffix) {
  const native_string& text = save.native();
  native_string name = save.filename().native();
  native_string folder = text.substr(0, text.size() - name.size());
  if (name.size() + suffix.size() > longest_name) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (native_string::value_type c : name) {
      hash ^= static_cast<std::uint32_t>(c) & 0xffffu;
      hash *= 16777619u;
    }
    char digits[10];
    std::snprintf(digits, sizeof digits, "~%08x", static_cast<unsigned>(hash));
    std::size_t keep = longest_name - suffix.size() - 9;
    while (keep > 0 && continues_character(name[keep])) --keep;
    name = name.substr(0, keep) + native_text(digits);
  }
  return folder + name + native_text(suffix);
}

// The name of the copy of `save` that the run with the process id `pid` makes.
fs::path copy_path_of(const fs::path& save, const native_string& pid) {
  std::string suffix = std::string(own_tag) + "-";
  for (native_string::value_type c : pid) suffix += static_cast<char>(c);
  return own_file_of(save, suffix + std::string(own_end));
}

}  // namespace

save_files files_of(const fs::path& save) {
  return {save, backup_path_of(save), mark_path_of(save), copy_path_of(save, process_id())};
}

fs::path backup_path_of(const fs::path& save) {
  fs::path backup = save;
  backup += native_text(backup_suffix);
  return backup;
}

fs::path mark_path_of(const fs::path& save) {
  return own_file_of(save, std::string(own_tag) + std::string(own_end));
}

bool is_unfinished_copy(const native_string& name) {
  native_string tag = native_text(std::string(own_tag) + "-"), end = native_text(own_end);
  if (!name.ends_with(end)) return false;
  native_string stem = name.substr(0, name.size() - end.size());
  std::size_t at = stem.rfind(tag);
  if (at == native_string::npos || at == 0 || at + tag.size() == stem.size()) return false;
  for (std::size_t i = at + tag.size(); i < stem.size(); ++i)
    if (stem[i] < '0' || stem[i] > '9') return false;
  return true;
}

bool is_copy_of(const fs::path& leftover, const fs::path& save) {
  const native_string name = leftover.filename().native();
  if (!is_unfinished_copy(name)) return false;
  native_string tag = native_text(std::string(own_tag) + "-"), end = native_text(own_end);
  native_string stem = name.substr(0, name.size() - end.size());
  native_string pid = stem.substr(stem.rfind(tag) + tag.size());
  return copy_path_of(save, pid) == leftover;
}

void remove_copies_of(const fs::path& save, const std::vector<fs::path>& leftovers,
                      std::vector<leftover_kept>& kept) {
  static_assert(always(call::remove_copy, verdict::keep_file));
  for (const fs::path& leftover : leftovers)
    if (is_copy_of(leftover, save))
      if (std::error_code error = remove_leftover(leftover)) kept.push_back({leftover, error});
}
