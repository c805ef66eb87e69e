// The run: find every save, then back up and rewrite each in turn; report what was not done.

#include <cstdio>
#include <exception>
#include <map>
#include <new>
#include <optional>
#include <string>

#include "platform.h"
#include "strip_user_ids.h"

namespace fs = std::filesystem;

namespace {

class run_category : public std::error_category {
 public:
  const char* name() const noexcept override { return "strip-user-ids"; }
  std::string message(int reason) const override {
    switch (static_cast<run_error>(reason)) {
      case run_error::another_run:
        return "another run of strip-user-ids is working on this folder";
      case run_error::backup_read_only:
        return "its backup is read-only";
      case run_error::backup_in_use:
        return "another program has its backup open";
      case run_error::save_in_use:
        return "another program has locked it; close the game and run again";
      case run_error::save_held:
        return "another program holds it open; close the game and run again";
      case run_error::save_changed:
        return "another program changed it after its backup was made; close the game and run "
               "again";
      case run_error::backup_is_the_save:
        return "its backup path leads to the save itself";
      case run_error::backup_is_other_save:
        return "its backup path is another save";
      case run_error::backup_is_other_backup:
        return "its backup path leads to another save's backup";
      case run_error::save_not_a_file:
        return "it is no longer a regular file";
      case run_error::copy_incomplete:
        return "the copy is not as long as the save";
      case run_error::changed_while_written:
        return "another program wrote to it or replaced it while it was rewritten; its backup "
               "holds the version before";
      case run_error::changed_since_stopped:
        return "it changed after a run stopped while rewriting it; its backup holds the save of "
               "before that run, and removing the mark lets the next run back it up anew";
    }
    return "unknown reason";
  }
};

native_string message(std::string_view text) {
  return native_text("strip-user-ids: ") + native_text(text);
}

// Whether the character `c` is shown as it is in a message: not a control character (C0, DEL,
// C1), a line or paragraph separator, nor a character that hides or reorders text (zero-width
// characters, direction marks, embeddings and isolates, the byte-order mark), any of which could
// break the line, hide a name or make it look like another.
bool is_shown(char32_t c) {
  return c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xa0) && !(c >= 0x200b && c <= 0x200f) &&
         !(c >= 0x2028 && c <= 0x202e) && !(c >= 0x2060 && c <= 0x2069) && c != 0xfeff;
}

// The length of the valid UTF-8 sequence at the start of `text` and its character; 0 when the
// first byte starts none.
std::size_t utf8_sequence(std::string_view text, char32_t& c) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  std::size_t length = lead < 0x80                   ? 1
                       : lead >= 0xc2 && lead < 0xe0 ? 2
                       : lead >= 0xe0 && lead < 0xf0 ? 3
                       : lead >= 0xf0 && lead < 0xf5 ? 4
                                                     : 0;
  if (length == 0 || length > text.size()) return 0;
  c = length == 1 ? lead : lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    c = (c << 6) | (byte(i) & 0x3f);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10ffff)) ||
      (c >= 0xd800 && c < 0xe000))
    return 0;
  return length;
}

// The escape of one code unit that is not shown, inside $'...': a named one for the common
// controls, else octal for a byte and \uXXXX for a UTF-16 unit, which a shell reads back as the
// same unit whatever its value.
std::string escape(unsigned value, bool wide) {
  switch (value) {
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\v':
      return "\\v";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    case 0x1b:
      return "\\E";
  }
  char text[8];
  if (wide)
    std::snprintf(text, sizeof text, "\\u%04X", value);
  else
    std::snprintf(text, sizeof text, "\\%03o", value);
  return text;
}

// `path` in single quotes, as a POSIX shell reads it back: a name with nothing special as it is;
// a quote as '\''; a character that is not shown (is_shown), a byte that is not UTF-8 and, on
// Windows, an unpaired surrogate as a $'...' escape. A message is then always one line, and shows
// every name exactly.
native_string quoted(const fs::path& path) {
  const native_string& text = path.native();
  std::string out;  // ASCII, and the UTF-8 of what is shown
  enum { outside, in_quotes, in_escapes } state = outside;
  auto literal = [&](std::string_view piece) {
    if (state != in_quotes) out += '\'';
    state = in_quotes;
    out += piece;
  };
  auto escaped = [&](const std::string& piece) {
    if (state == in_quotes) out += '\'';
    if (state == in_escapes)
      out.insert(out.size() - 1, piece);  // within the same $'...'
    else
      out += "$'" + piece + "'";
    state = in_escapes;
  };
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\'') {
      if (state == in_quotes) out += '\'';
      state = outside;
      out += "\\'";
      ++i;
      continue;
    }
    if constexpr (sizeof(native_string::value_type) == 1) {
      char32_t c = 0;
      std::string_view rest(reinterpret_cast<const char*>(text.data()) + i, text.size() - i);
      std::size_t length = utf8_sequence(rest, c);
      if (length > 0 && is_shown(c)) {
        literal(rest.substr(0, length));
      } else {
        std::string codes;
        for (std::size_t k = 0; k < (length ? length : 1); ++k)
          codes += escape(static_cast<unsigned char>(rest[k]), false);
        escaped(codes);
      }
      i += length ? length : 1;
    } else {
      // UTF-16: a pair is one character; a lone half is shown by its value.
      char32_t c = static_cast<char16_t>(text[i]);
      char32_t next = i + 1 < text.size() ? static_cast<char16_t>(text[i + 1]) : 0;
      std::size_t length = 1;
      if (c >= 0xd800 && c < 0xdc00 && next >= 0xdc00 && next < 0xe000) {
        c = 0x10000 + ((c - 0xd800) << 10) + (next - 0xdc00);
        length = 2;
      }
      if (is_shown(c) && !(c >= 0xd800 && c < 0xe000)) {
        char utf8[4];
        std::size_t n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        static constexpr unsigned char lead[] = {0, 0, 0xc0, 0xe0, 0xf0};
        for (std::size_t k = n; k-- > 1; c >>= 6) utf8[k] = static_cast<char>(0x80 | (c & 0x3f));
        utf8[0] = static_cast<char>(n == 1 ? c : lead[n] | c);
        literal({utf8, n});
      } else {
        escaped(escape(static_cast<unsigned>(c), true));
      }
      i += length;
    }
  }
  if (state == in_quotes) out += '\'';
  if (out.empty()) out = "''";
  return native_text(out);
}

// "strip-user-ids: operation: reason: 'path'", and the second path, said as where the save's
// original is.
native_string describe(const run_failure& failure) {
  native_string line =
      message(failure.operation()) + native_text(": ") + error_text(failure.code());
  if (!failure.first().empty()) line += native_text(": ") + quoted(failure.first());
  if (failure.second().empty()) return line;
  switch (failure.original()) {
    case original_in::save_copy:
      return line + native_text(" to ") + quoted(failure.second());
    case original_in::save:
      return line + native_text("; the save is as it was: ") + quoted(failure.second());
    case original_in::backup:
      return line + native_text("; its original is in ") + quoted(failure.second());
    case original_in::no_save:
      break;
  }
  return line + native_text(" and ") + quoted(failure.second());
}

// "strip-user-ids: operation, save left as it was: reason: 'save'", and the other file.
native_string describe(const fs::path& save, const left_as_it_was& left) {
  native_string line = message(left.operation) + native_text(", save left as it was: ") +
                       error_text(left.error) + native_text(": ") + quoted(save);
  if (left.other.empty()) return line;
  switch (left.role) {
    case other_file::backup:
      return line + native_text("; its backup, kept as it is: ") + quoted(left.other);
    case other_file::other_save:
      return line + native_text("; the other save: ") + quoted(left.other);
    case other_file::mark:
      return line + native_text("; the mark: ") + quoted(left.other);
  }
  return line;
}

// "strip-user-ids: remove: reason: 'leftover'".
native_string describe(const leftover_kept& leftover) {
  return message("remove") + native_text(": ") + error_text(leftover.error) + native_text(": ") +
         quoted(leftover.path);
}

// A file's identity, whatever path leads to it.
using identity = std::pair<std::uint64_t, std::uint64_t>;

identity identity_of(const file_status& status) { return {status.device, status.index}; }

// What the run knows of the files that its saves' paths and backup paths lead to, by identity:
// the place in the list of each save, and of the save whose backup each backup is.
struct known_files {
  std::map<identity, std::size_t> saves, backups;
  std::vector<std::optional<identity>> backup_of;  // each save's backup, where it has one
};

// Records that the backup of the save at `index` is now what its backup path leads to.
void record_backup(known_files& known, std::size_t index, const fs::path& save) {
  if (const std::optional<identity>& was = known.backup_of[index]) {
    auto entry = known.backups.find(*was);
    if (entry != known.backups.end() && entry->second == index) known.backups.erase(entry);
  }
  file_status found;
  known.backup_of[index].reset();
  if (status_of(backup_path_of(save), found)) return;
  known.backup_of[index] = identity_of(found);
  known.backups.emplace(identity_of(found), index);
}

// Whether making the backup of the save at `index`, whose own status is `own` when it could be
// taken, would replace another file of the run's: the save itself, another save, or another save's
// backup (a name that the file system folds onto it, a short name, a link).
left_as_it_was check_backup_path(std::size_t index, const std::optional<file_status>& own,
                                 const std::vector<fs::path>& list, const known_files& known) {
  file_status found;
  if (status_of(backup_path_of(list[index]), found)) return {};
  if (own && same_file(*own, found)) return {"back up", run_error::backup_is_the_save, {}};
  auto save = known.saves.find(identity_of(found));
  if (save != known.saves.end())
    return {"back up", run_error::backup_is_other_save, list[save->second], other_file::other_save};
  auto backup = known.backups.find(identity_of(found));
  if (backup != known.backups.end() && backup->second != index)
    return {"back up", run_error::backup_is_other_backup, list[backup->second],
            other_file::other_save};
  return {};
}

// The paths that a filesystem_error can carry: those that convert to UTF-8, which its texts are
// made of.
fs::path convertible(const fs::path& path) {
  try {
    (void)path.u8string();
    return path;
  } catch (...) {
    return {};
  }
}

}  // namespace

run_failure::run_failure(std::string operation, std::error_code error, fs::path first,
                         fs::path second, original_in original)
    : fs::filesystem_error(operation, convertible(first), convertible(second), error),
      operation_(std::move(operation)),
      first_(std::move(first)),
      second_(std::move(second)),
      original_(original) {}

std::error_code make_error_code(run_error reason) {
  static const run_category category;
  return {static_cast<int>(reason), category};
}

int run() {
  int status = 0;
  try {
    fs::path saves = saves_directory();
    std::error_code error;
    bool opened = false;
    file lock = lock_folder(saves, error, opened);
    if (error == std::errc::device_or_resource_busy)
      throw run_failure("lock", run_error::another_run, saves);
    if (error && !opened)
      throw run_failure("recursive_directory_iterator::recursive_directory_iterator", error, saves);
    if (error) throw run_failure("lock", error, saves);
    std::vector<fs::path> list = find_save_files(saves);
    for (const leftover_kept& leftover : remove_unfinished_copies(saves)) {
      print_line(describe(leftover));
      status = 2;
    }
    std::vector<std::optional<file_status>> statuses(list.size());
    std::vector<bool> listed_before(list.size());
    known_files known;
    known.backup_of.resize(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      file_status own;
      if (status_of(list[i], own)) continue;
      statuses[i] = own;
      // A file listed under two paths (a folder linked twice) is handled once, under the first.
      listed_before[i] = !known.saves.emplace(identity_of(own), i).second;
    }
    for (std::size_t i = 0; i < list.size(); ++i)
      if (!listed_before[i]) record_backup(known, i, list[i]);
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (listed_before[i]) continue;
      left_as_it_was left = check_backup_path(i, statuses[i], list, known);
      if (!left.error) {
        left = strip_user_id(list[i]);
        record_backup(known, i, list[i]);
      }
      if (left.error) {
        print_line(describe(list[i], left));
        status = 2;
      }
    }
  } catch (const run_failure& failure) {
    print_line(describe(failure));
    status = 1;
  } catch (const std::bad_alloc&) {
    print_line(message("out of memory"));
    status = 1;
  } catch (const std::exception& failure) {
    print_line(message(failure.what()));
    status = 1;
  } catch (...) {
    print_line(message("unexpected failure"));
    status = 1;
  }
  if (status != 0) wait_if_console_is_own();
  return status;
}
