// The program's messages, and the quoting of the paths they name.

#include "messages.h"

#include <cstdio>
#include <iterator>
#include <string>

#include "translate.h"

namespace fs = std::filesystem;

namespace {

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

// The escape of one code unit that is not shown: for a byte, inside $'...', a named one for the
// common controls, else octal; for a UTF-16 unit (Windows) \uXXXX, whatever its value.
std::string escape(unsigned value, bool wide) {
  char text[8];
  if (wide) {
    std::snprintf(text, sizeof text, "\\u%04X", value);
    return text;
  }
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
  std::snprintf(text, sizeof text, "\\%03o", value);
  return text;
}

// Linux and macOS: a path being quoted as a POSIX shell reads it back: plain characters within
// '...', the others by their codes within $'...', a quote mark as \'.
// Windows: as Explorer's "Copy as path" gives it, plain characters within "...", which a Windows
// name can't hold; each UTF-16 unit of the others as \uXXXX between the quoted runs, where it can't
// be taken for a part of the name ("C:\Users\Zo"\u200B"e"), and a double quote (an environment's
// value may hold one) the same way.
class path_quote {
 public:
  static constexpr bool windows = sizeof(native_string::value_type) == 2;
  static constexpr char quote = windows ? '"' : '\'';

  void quote_mark() {
    if (state_ == in_quotes) out_ += '\'';
    state_ = outside;
    out_ += "\\'";
  }

  // Takes the character that `rest`, UTF-8, starts with, or its first byte where it starts with
  // none; returns the bytes taken.
  std::size_t take_utf8(std::string_view rest) {
    char32_t c = 0;
    std::size_t length = utf8_sequence(rest, c);
    if (length > 0 && is_shown(c)) {
      literal(rest.substr(0, length));
      return length;
    }
    std::string codes;
    for (std::size_t k = 0; k < (length ? length : 1); ++k)
      codes += escape(static_cast<unsigned char>(rest[k]), false);
    escaped(codes);
    return length ? length : 1;
  }

  // Takes the character at `i` of `text`, UTF-16: a pair is one character; a lone half is shown by
  // its value. Returns the units taken.
  std::size_t take_utf16(const native_string& text, std::size_t i) {
    char32_t c = static_cast<char16_t>(text[i]);
    char32_t next = i + 1 < text.size() ? static_cast<char16_t>(text[i + 1]) : 0;
    std::size_t length = 1;
    if (c >= 0xd800 && c < 0xdc00 && next >= 0xdc00 && next < 0xe000) {
      c = 0x10000 + ((c - 0xd800) << 10) + (next - 0xdc00);
      length = 2;
    }
    if (is_shown(c) && !(c >= 0xd800 && c < 0xe000) && c != static_cast<char32_t>(quote)) {
      char utf8[4];
      std::size_t n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
      static constexpr unsigned char lead[] = {0, 0, 0xc0, 0xe0, 0xf0};
      for (std::size_t k = n; k-- > 1; c >>= 6) utf8[k] = static_cast<char>(0x80 | (c & 0x3f));
      utf8[0] = static_cast<char>(n == 1 ? c : lead[n] | c);
      literal({utf8, n});
    } else {
      escaped(escape(static_cast<unsigned>(c), true));
    }
    return length;
  }

  // The quoted path: ASCII, and the UTF-8 of what is shown.
  std::string done() {
    if (state_ == in_quotes) out_ += quote;
    if (out_.empty()) out_ = {quote, quote};
    return out_;
  }

 private:
  void literal(std::string_view piece) {
    if (state_ != in_quotes) out_ += quote;
    state_ = in_quotes;
    out_ += piece;
  }
  void escaped(const std::string& piece) {
    if (state_ == in_quotes) out_ += quote;
    if (windows)
      out_ += piece;
    else if (state_ == in_escapes)
      out_.insert(out_.size() - 1, piece);  // within the same $'...'
    else
      out_ += "$'" + piece + "'";
    state_ = in_escapes;
  }

  std::string out_;
  enum { outside, in_quotes, in_escapes } state_ = outside;
};

}  // namespace

native_string message(std::string_view text, direction way) {
  return native_text(program_name(way)) + native_text(": ") + native_text(text);
}

native_string quoted(const fs::path& path) {
  const native_string& text = path.native();
  path_quote out;
  for (std::size_t i = 0; i < text.size();) {
    if constexpr (!path_quote::windows) {
      if (text[i] == '\'') {
        out.quote_mark();
        ++i;
      } else {
        i += out.take_utf8({reinterpret_cast<const char*>(text.data()) + i, text.size() - i});
      }
    } else {
      i += out.take_utf16(text, i);
    }
  }
  return native_text(out.done());
}

namespace {

// The name of the program that speaks, ": " and what failed.
native_string failed(operation op, direction way) { return message(translated(text_of(op)), way); }

const native_string joint = native_text(": ");

}  // namespace

// "strip-user-ids: operation: reason: 'path'", and the second path, said as where the save's
// original is.
native_string describe(const run_failure& failure, direction way) {
  // The saves folder missing is what a player most often meets: said in plain words, with what
  // usually causes it.
  bool no_saves_folder = failure.failed() == operation::list_saves &&
                         failure.code() == std::errc::no_such_file_or_directory;
  native_string line = failed(failure.failed(), way) + joint +
                       (no_saves_folder ? said("no such folder") : error_text(failure.code()));
  if (!failure.file().empty()) line += joint + quoted(failure.file());
  if (no_saves_folder)
    line += said(
        "; the game has saved no farm here yet, or keeps its saves elsewhere (see the README)");
  switch (failure.original()) {
    case original_in::no_save:
      return line;
    case original_in::save:
      // The save's own copy failed, or a step on another file of it: the save is as it was. Only
      // the copy and its rename use the backup; a step on the save alone names the save alone.
      if (failure.file() == failure.save() && failure.failed() != operation::copy_file &&
          failure.failed() != operation::replace_backup)
        break;
      if (failure.file() == failure.save())
        // TRANSLATORS: follows "back up: <reason>: '<save>'"; {} is the backup's path.
        line += said(" to {}", {quoted(failure.backup())});
      else
        line += said("; the save is as it was: {}", {quoted(failure.save())});
      break;
    case original_in::backup:
      line += said("; its original is in {}", {quoted(failure.backup())});
      break;
  }
  if (!failure.mark().empty()) line += said("; the mark stays: {}", {quoted(failure.mark())});
  return line;
}

native_string describe(const fs::path& save, const left_as_it_was& left, direction way) {
  native_string line = message(translated(text_of(left.step)), way);
  // TRANSLATORS: follows the step that stopped ("read", "back up"...), and is followed by why.
  line += said(", save left as it was: ") + error_text(left.why) + joint + quoted(save);
  // What the second file is to the save, in the order of other_file.
  static constexpr std::string_view other_file_texts[] = {N_("; its backup, kept as it is: {}"),
                                                          N_("; the other save: {}"),
                                                          N_("; the mark: {}"),
                                                          N_("; its backup: {}"),
                                                          N_("; that file: {}"),
                                                          N_("; its folder: {}")};
  if (!left.other.empty())
    line += said(other_file_texts[static_cast<std::size_t>(left.role)], {quoted(left.other)});
  if (!left.other_save.empty()) line += said("; the other save: {}", {quoted(left.other_save)});
  if (!left.mark.empty()) line += said("; the mark: {}", {quoted(left.mark)});
  return line;
}

// "strip-user-ids: close, save done: reason: 'save'; its original is in 'backup'".
native_string describe(const fs::path& save, const rewritten& done, direction way) {
  native_string line = failed(operation::close, way) + said(", save done: ") +
                       error_text(done.not_closed) + joint + quoted(save);
  if (way == direction::undo) return line;
  return line + said("; its original is in {}", {quoted(backup_path_of(save))});
}

native_string describe_mark_outgrown(const fs::path& save, direction way) {
  operation step = way == direction::undo ? operation::finish_undo : operation::finish_rewrite;
  // The undo leaves the backup as it is; the run backs the newer save up anew over it.
  native_string what =
      way == direction::undo
          ? said(
                "the save is another file than the one that a run stopped while writing, and "
                "that its mark was made for: the mark was removed; its backup holds an older "
                "original, and the save, newer, is handled as one played on")
          : said(
                "the save is another file than the one that a run stopped while writing, and "
                "that its mark was made for: the mark was removed, and the save, newer, is "
                "handled as one played on: backed up anew, in place of the older original");
  return failed(step, way) + joint + what + joint + quoted(save);
}

// "strip-user-ids: remove: reason: 'leftover'".
native_string describe(const leftover_kept& leftover, direction way) {
  return failed(operation::remove, way) + joint + error_text(leftover.error) + joint +
         quoted(leftover.path);
}

// "strip-user-ids: list a folder, its saves left as they were: reason: 'folder'".
native_string describe(const unlisted_folder& unlisted, direction way) {
  return failed(operation::list_folder, way) + said(", its saves left as they were: ") +
         error_text(unlisted.why) + joint + quoted(unlisted.path);
}

// "strip-user-ids: read Steam's library list: reason: 'list'".
native_string describe(const unread_library_list& unread, direction way) {
  return failed(operation::read_libraries, way) + joint + error_text(unread.why) + joint +
         quoted(unread.list);
}

std::vector<native_string> describe_none_found(const std::vector<fs::path>& looked, direction way) {
  std::vector<native_string> lines = {failed(operation::find_saves, way) + joint +
                                      error_text(make_error_code(run_error::no_saves_folder)) +
                                      // TRANSLATORS: followed by the folders, one a line.
                                      said("; looked in:")};
  for (const fs::path& place : looked) lines.push_back(native_text("  ") + quoted(place));
  lines.push_back(
      said("Usually the game has saved no farm for this user yet, or it keeps its saves elsewhere "
           "(see \"Where it looks\" in the README)."));
  return lines;
}

// "strip-user-ids: follow a link, its saves left as they were: it leads outside the saves folder,
// to 'target': 'link'", and how to have them handled.
native_string describe_folder_link(const fs::path& link, const fs::path& target,
                                   std::error_code error, direction way) {
  native_string why = error ? error_text(error)
                            : said("it leads outside the saves folder, to {}", {quoted(target)});
  return failed(operation::follow_link, way) + said(", its saves left as they were: ") + why +
         joint + quoted(link) +
         said(
             "; to have them handled, move the farm folder into the saves folder and, if "
             "another program needs it where it was, link from there to it (see the README)");
}

namespace {

// The system errors that the program can meet, in its own words (the C library's English, which
// the Linux C library of the downloads doesn't translate), so that they are translated.
struct errno_words {
  std::errc code;
  std::string_view text;
};
constexpr errno_words errno_texts[] = {
    {std::errc::operation_not_permitted, N_("Operation not permitted")},
    {std::errc::no_such_file_or_directory, N_("No such file or directory")},
    {std::errc::interrupted, N_("Interrupted system call")},
    {std::errc::io_error, N_("Input/output error")},
    {std::errc::no_such_device_or_address, N_("No such device or address")},
    {std::errc::bad_file_descriptor, N_("Bad file descriptor")},
    {std::errc::resource_unavailable_try_again, N_("Resource temporarily unavailable")},
    {std::errc::not_enough_memory, N_("Cannot allocate memory")},
    {std::errc::permission_denied, N_("Permission denied")},
    {std::errc::device_or_resource_busy, N_("Device or resource busy")},
    {std::errc::file_exists, N_("File exists")},
    {std::errc::cross_device_link, N_("Invalid cross-device link")},
    {std::errc::no_such_device, N_("No such device")},
    {std::errc::not_a_directory, N_("Not a directory")},
    {std::errc::is_a_directory, N_("Is a directory")},
    {std::errc::invalid_argument, N_("Invalid argument")},
    {std::errc::too_many_files_open_in_system, N_("Too many open files in system")},
    {std::errc::too_many_files_open, N_("Too many open files")},
    {std::errc::text_file_busy, N_("Text file busy")},
    {std::errc::file_too_large, N_("File too large")},
    {std::errc::no_space_on_device, N_("No space left on device")},
    {std::errc::invalid_seek, N_("Illegal seek")},
    {std::errc::read_only_file_system, N_("Read-only file system")},
    {std::errc::too_many_links, N_("Too many links")},
    {std::errc::filename_too_long, N_("File name too long")},
    {std::errc::no_lock_available, N_("No locks available")},
    {std::errc::function_not_supported, N_("Function not implemented")},
    {std::errc::directory_not_empty, N_("Directory not empty")},
    {std::errc::too_many_symbolic_link_levels, N_("Too many levels of symbolic links")},
    {std::errc::value_too_large, N_("Value too large for defined data type")},
    {std::errc::not_supported, N_("Operation not supported")},
    {std::errc::timed_out, N_("Connection timed out")},
    {std::errc::not_connected, N_("Transport endpoint is not connected")},
};

}  // namespace

native_string error_text(std::error_code error) {
  if (error.category() == make_error_code(run_error{}).category()) {
    auto reason = static_cast<std::size_t>(error.value());
    if (reason < 1 || reason > std::size(run_error_texts)) return native_text(error.message());
    const reason_text& text = run_error_texts[reason - 1];
    native_string line = native_text(translated(text.what));
    if (!text.meaning.empty())
      line += native_text(translated(clause_joint)) + native_text(translated(text.meaning));
    return line;
  }
  if (unfit_environment why; unfit_environment_of(error, why)) {
    if (!why.others_read) return said(no_profile_text);
    return said(unfit_environment_text,
                {native_text(translated(unfit_texts[static_cast<std::size_t>(why.config)])),
                 native_text(translated(unfit_texts[static_cast<std::size_t>(why.home)]))});
  }
  // Errors of errno's kind: the C library's on Linux and macOS (their system errors among them,
  // as_errno), and the few that the program makes itself on Windows.
  error = as_errno(error);
  if (error.category() == std::generic_category())
    for (const errno_words& words : errno_texts)
      if (error.value() == static_cast<int>(words.code)) return native_text(translated(words.text));
  return system_error_text(error, language_in_use());
}
