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

// Each library that `text` lists, with its entry (none for an older Steam's bare path); false
// where `text` is no such list.
bool read_libraries(std::string_view text,
                    std::vector<std::pair<std::string, const entry*>>& libraries,
                    std::vector<entry>& top) {
  // Text holds no control character but its spaces: anything else is some other file's bytes.
  if (std::any_of(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n') ||
               c == 0x7f;
      }))
    return false;
  if (!reader(text).read_block(top, 0)) return false;
  bool listed = false;
  for (const entry& list : top) {
    if (!list.block || !same_key(list.key, "libraryfolders")) continue;
    listed = true;
    for (const entry& library : list.entries) {
      if (!is_number(library.key)) continue;
      if (!library.block) {
        libraries.emplace_back(library.value, nullptr);
        continue;
      }
      for (const entry& field : library.entries)
        if (!field.block && same_key(field.key, "path"))
          libraries.emplace_back(field.value, &library);
    }
  }
  return listed;
}

}  // namespace

std::optional<std::vector<std::string>> steam_library_paths(std::string_view text) {
  std::vector<entry> top;
  std::vector<std::pair<std::string, const entry*>> libraries;
  if (!read_libraries(text, libraries, top)) return std::nullopt;
  std::vector<std::string> paths;
  for (auto& [path, library] : libraries) paths.push_back(std::move(path));
  return paths;
}

std::vector<std::string> steam_libraries_with_app(std::string_view text, std::string_view app) {
  std::vector<entry> top;
  std::vector<std::pair<std::string, const entry*>> libraries;
  std::vector<std::string> paths;
  if (!read_libraries(text, libraries, top)) return paths;
  for (auto& [path, library] : libraries) {
    if (!library) continue;
    bool has_app = false;
    for (const entry& field : library->entries)
      if (field.block && same_key(field.key, "apps"))
        for (const entry& listed : field.entries) has_app |= listed.key == app;
    if (has_app) paths.push_back(std::move(path));
  }
  return paths;
}
