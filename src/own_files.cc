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

// The FNV-1a hash of the bytes of `name` (each UTF-16 unit low byte first, on Windows).
std::uint32_t fnv1a(const native_string& name) {
  std::uint32_t hash = 2166136261u;
  for (native_string::value_type c : name) {
    auto unit =
        static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<native_string::value_type>>(c));
    for (std::size_t byte = 0; byte < sizeof c; ++byte, unit >>= 8) {
      hash ^= unit & 0xffu;
      hash *= 16777619u;
    }
  }
  return hash;
}

// The hash that 1.2.0 gave a shortened name: each code unit widened with its sign, its low 16
// bits taken in one step (FNV-1a only for ASCII names).
std::uint32_t older_hash(const native_string& name) {
  std::uint32_t hash = 2166136261u;
  for (native_string::value_type c : name) {
    hash ^= static_cast<std::uint32_t>(c) & 0xffffu;
    hash *= 16777619u;
  }
  return hash;
}

// "~" and the eight hex digits of `hash`.
native_string hash_text(std::uint32_t hash) {
  char digits[10];
  std::snprintf(digits, sizeof digits, "~%08x", static_cast<unsigned>(hash));
  return native_text(digits);
}

// The start of `name`, whole characters only, that leaves room for `room` more units in a name.
native_string start_of(const native_string& name, std::size_t room) {
  std::size_t keep = longest_name - room;
  while (keep > 0 && continues_character(name[keep])) --keep;
  return name.substr(0, keep);
}

// The path beside `save` named after it: its name, own_tag, `middle` (empty for the mark, "-" and
// a process id for a copy) and own_end. A name that would be too long keeps the start of the
// save's name and puts a hash of all of it right before own_end: it then fits wherever the save's
// backup fits, differs from that of any other save in the folder, and can't be the name that any
// save gets unshortened, whose last units before own_end are `middle` or own_tag, never "~" and
// hex digits.
fs::path own_file_of(const fs::path& save, std::string_view middle) {
  const native_string& text = save.native();
  native_string name = save.filename().native();
  native_string folder = text.substr(0, text.size() - name.size());
  native_string between = native_text(std::string(own_tag) + std::string(middle));
  native_string end = native_text(own_end);
  if (name.size() + between.size() + end.size() <= longest_name)
    return folder + name + between + end;
  return folder + start_of(name, between.size() + 9 + end.size()) + between +
         hash_text(fnv1a(name)) + end;
}

// The name that 1.2.0 gave a file of its own beside `save` with `middle`, where it shortened it:
// the hash before own_tag; empty where it didn't.
fs::path older_own_file_of(const fs::path& save, std::string_view middle) {
  const native_string& text = save.native();
  native_string name = save.filename().native();
  native_string suffix =
      native_text(std::string(own_tag) + std::string(middle) + std::string(own_end));
  if (name.size() + suffix.size() <= longest_name) return {};
  return text.substr(0, text.size() - name.size()) + start_of(name, suffix.size() + 9) +
         hash_text(older_hash(name)) + suffix;
}

// The name of the copy of `save` that the run with the process id `pid` makes.
fs::path copy_path_of(const fs::path& save, const native_string& pid) {
  std::string middle = "-";
  for (native_string::value_type c : pid) middle += static_cast<char>(c);
  return own_file_of(save, middle);
}

// Whether `stem`, a name less own_end, ends in a hash as own_file_of puts it there.
bool ends_in_hash(const native_string& stem) {
  if (stem.size() < 9 || stem[stem.size() - 9] != '~') return false;
  for (std::size_t i = stem.size() - 8; i < stem.size(); ++i)
    if (!((stem[i] >= '0' && stem[i] <= '9') || (stem[i] >= 'a' && stem[i] <= 'f'))) return false;
  return true;
}

// The process id in `name`, a copy's name as is_unfinished_copy takes it; empty when it is none.
native_string pid_in(const native_string& name) {
  native_string tag = native_text(std::string(own_tag) + "-"), end = native_text(own_end);
  if (!name.ends_with(end)) return {};
  native_string stem = name.substr(0, name.size() - end.size());
  if (ends_in_hash(stem)) stem.resize(stem.size() - 9);
  std::size_t at = stem.rfind(tag);
  if (at == native_string::npos || at == 0 || at + tag.size() == stem.size()) return {};
  for (std::size_t i = at + tag.size(); i < stem.size(); ++i)
    if (stem[i] < '0' || stem[i] > '9') return {};
  return stem.substr(at + tag.size());
}

// The first line of a mark.
constexpr std::string_view mark_heading = "strip-user-ids mark\n";

// The FNV-1a hash of `bytes`.
std::uint32_t fnv1a_bytes(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// Sets `value` to the `digits` lower-case hex digits at `at` of `text`; false where they are not.
bool hex_at(std::string_view text, std::size_t at, std::size_t digits, std::uint64_t& value) {
  value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    char c = text[i];
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    value = value << 4 | static_cast<unsigned>(digit);
  }
  return true;
}

// The identity that the whole mark `text` records; unknown where it is not a whole mark.
file_identity identity_in(std::string_view text) {
  constexpr std::size_t fields = mark_heading.size(), check = mark_size - 9;
  std::uint64_t hash = 0;
  if (text.size() != mark_size || !text.starts_with(mark_heading) || text[fields + 1] != ' ' ||
      text[fields + 34] != ' ' || text[check - 1] != '\n' || text[mark_size - 1] != '\n' ||
      !hex_at(text, check, 8, hash) || hash != fnv1a_bytes(text.substr(0, check)))
    return {};
  using kind = file_identity::kind;
  file_identity identity;
  identity.how = static_cast<kind>(text[fields]);
  if (identity.how != kind::generation && identity.how != kind::birth &&
      identity.how != kind::windows_id)
    return {};
  for (std::size_t half = 0; half < 2; ++half)
    if (!hex_at(text, fields + 2 + 16 * half, 16, identity.number[half]) ||
        !hex_at(text, fields + 35 + 16 * half, 16, identity.tell[half]))
      return {};
  return identity;
}

// Whether `text`, of a file at a mark's path, can be what a run began to write there: no longer
// than a mark, and each byte of its first line that one, or zero, as a power cut leaves blocks
// whose data didn't reach the disk. A file of the player's that happens to be there is none.
bool can_be_a_mark(std::string_view text) {
  if (text.size() > mark_size) return false;
  for (std::size_t i = 0; i < text.size() && i < mark_heading.size(); ++i)
    if (text[i] != '\0' && text[i] != mark_heading[i]) return false;
  return true;
}

}  // namespace

std::string mark_text(const file_identity& identity) {
  if (identity.how == file_identity::kind::unknown) return {};
  char fields[80];
  std::snprintf(fields, sizeof fields, "%c %016llx%016llx %016llx%016llx\n",
                static_cast<char>(identity.how),
                static_cast<unsigned long long>(identity.number[0]),
                static_cast<unsigned long long>(identity.number[1]),
                static_cast<unsigned long long>(identity.tell[0]),
                static_cast<unsigned long long>(identity.tell[1]));
  std::string text = std::string(mark_heading) + fields;
  char check[16];
  std::snprintf(check, sizeof check, "%08x\n", static_cast<unsigned>(fnv1a_bytes(text)));
  return text + check;
}

std::error_code read_mark(const fs::path& path, mark_state& state, file_identity& recorded) {
  recorded = {};
  if (std::error_code error = mark_state_of(path, mark_size, state)) return error;
  if (state != mark_state::own) return {};
  file opened;
  std::string text;
  // What can't be read is a mark all the same, of an identity not known.
  if (open_for_reading(path, opened) || read_all(opened, text)) return {};
  if (!can_be_a_mark(text)) {
    state = mark_state::other;
    return {};
  }
  recorded = identity_in(text);
  return {};
}

save_files files_of(const fs::path& save) {
  return {save, backup_path_of(save), mark_path_of(save), copy_path_of(save, process_id())};
}

fs::path backup_path_of(const fs::path& save) {
  fs::path backup = save;
  backup += native_text(backup_suffix);
  return backup;
}

fs::path mark_path_of(const fs::path& save) { return own_file_of(save, ""); }

fs::path older_mark_path_of(const fs::path& save, fs::path& owner) {
  fs::path older = older_own_file_of(save, "");
  const native_string& text = older.native();
  owner = text.substr(0, text.size() - own_tag.size() - own_end.size());
  return older;
}

bool is_unfinished_copy(const native_string& name) { return !pid_in(name).empty(); }

bool is_copy_of(const fs::path& leftover, const fs::path& save) {
  native_string pid = pid_in(leftover.filename().native());
  if (pid.empty()) return false;
  std::string middle = "-";
  for (native_string::value_type c : pid) middle += static_cast<char>(c);
  return copy_path_of(save, pid) == leftover || older_own_file_of(save, middle) == leftover;
}

void remove_copies_of(const fs::path& save, const std::vector<fs::path>& leftovers,
                      std::vector<leftover_kept>& kept) {
  // remove_leftover failed: keep the path and the error for the run's message.
  for (const fs::path& leftover : leftovers)
    if (is_copy_of(leftover, save))
      if (std::error_code error = remove_leftover(leftover)) kept.push_back({leftover, error});
}

std::error_code own_copy::create(const fs::path& path) {
  path_ = path;
  exceptions_at_create_ = std::uncaught_exceptions();
  return create_own(path, held_);
}

std::error_code own_copy::commit(const fs::path& to) {
  std::error_code error = replace_file(held_, path_, to);
  committed_ = !error;
  return error;
}

void own_copy::discard() {
  if (!committed_ && held_.is_open()) (void)remove_own(held_, path_);
  held_ = file();
}

std::error_code own_mark::make(const fs::path& path) {
  path_ = path;
  return create_own(path, held_);
}

std::error_code own_mark::remove() {
  return held_.is_open() ? remove_own(held_, path_) : remove_file(path_);
}

void own_mark::take_back() {
  if (held_.is_open()) (void)remove_own(held_, path_);
}
