// The reader of Steam's libraryfolders.vdf: a tokenizer and a bounded descent over its blocks.

#include "steam_libraries.h"

#include <algorithm>
#include <cstddef>

namespace {

// Far deeper than libraryfolders.vdf nests (three levels), and shallow enough for any stack.
constexpr int deepest = 16;

// One key with its value: a string, or a block of further keys.
struct entry {
  std::string key, value;
  bool block = false;
  std::vector<entry> entries;
};

// Walks `text` one token at a time; `failed` once it is no list of keys.
class reader {
 public:
  explicit reader(std::string_view text) : text_(text) {}

  // The keys up to the brace that closes the block (or the end of the text, at the top).
  bool read_block(std::vector<entry>& into, int depth) {
    if (depth > deepest) return false;
    for (;;) {
      token found;
      if (!next(found)) return false;
      if (found.kind == token::end) return depth == 0;
      if (found.kind == token::close) return depth > 0;
      if (found.kind != token::string) return false;
      entry e;
      e.key = std::move(found.text);
      token value;
      if (!next(value)) return false;
      if (value.kind == token::open) {
        e.block = true;
        if (!read_block(e.entries, depth + 1)) return false;
      } else if (value.kind == token::string) {
        e.value = std::move(value.text);
      } else {
        return false;
      }
      into.push_back(std::move(e));
    }
  }

 private:
  struct token {
    enum { string, open, close, end } kind = end;
    std::string text;
  };

  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  // The next token, past spaces, comments and conditions ("[$WIN32]", which Steam may put after a
  // value); false when the text is no list there.
  bool next(token& found) {
    for (;;) {
      while (at_ < text_.size() && is_space(text_[at_])) ++at_;
      if (at_ == text_.size()) {
        found.kind = token::end;
        return true;
      }
      char c = text_[at_];
      if (text_.substr(at_, 2) == "//") {
        at_ = std::min(text_.find('\n', at_), text_.size());
        continue;
      }
      if (c == '{' || c == '}') {
        found.kind = c == '{' ? token::open : token::close;
        ++at_;
        return true;
      }
      found.kind = token::string;
      found.text.clear();
      if (c == '"') return quoted(found.text);
      while (at_ < text_.size() && !is_space(text_[at_]) && text_[at_] != '{' &&
             text_[at_] != '}' && text_[at_] != '"')
        found.text += text_[at_++];
      if (found.text.size() > 1 && found.text.front() == '[' && found.text.back() == ']') continue;
      return true;
    }
  }

  // A quoted string, its escapes (\\, \", \n, \t) read; false when it has no closing quote.
  bool quoted(std::string& into) {
    ++at_;
    while (at_ < text_.size()) {
      char c = text_[at_++];
      if (c == '"') return true;
      if (c == '\\' && at_ < text_.size()) {
        char escaped = text_[at_++];
        into += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
        continue;
      }
      into += c;
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

bool same_key(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool is_number(std::string_view key) {
  return !key.empty() &&
         std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<std::vector<std::string>> steam_library_paths(std::string_view text) {
  // Text holds no control character but its spaces: anything else is some other file's bytes.
  if (std::any_of(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n') ||
               c == 0x7f;
      }))
    return std::nullopt;
  std::vector<entry> top;
  if (!reader(text).read_block(top, 0)) return std::nullopt;
  bool listed = false;
  std::vector<std::string> paths;
  for (const entry& list : top) {
    if (!list.block || !same_key(list.key, "libraryfolders")) continue;
    listed = true;
    for (const entry& library : list.entries) {
      if (!is_number(library.key)) continue;
      if (!library.block) {
        paths.push_back(library.value);
        continue;
      }
      for (const entry& field : library.entries)
        if (!field.block && same_key(field.key, "path")) paths.push_back(field.value);
    }
  }
  if (!listed) return std::nullopt;
  return paths;
}
