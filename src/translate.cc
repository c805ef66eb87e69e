// The lookup of the program's words in the language chosen, and the placing of values in them.

#include "translate.h"

#include <algorithm>

#include "catalogs.h"

namespace {

// The language in use; none: English.
const catalog* in_use = nullptr;

// The language part of a language's name: "pt" of "pt_BR.UTF-8", "de" of "de-AT", "zh" of "zh".
std::string_view language_part(std::string_view name) {
  return name.substr(0, name.find_first_of("_-.@"));
}

// The index of the English text `one` in english_texts, or english_texts.size().
std::size_t index_of(std::string_view one) {
  auto found = std::lower_bound(
      english_texts.begin(), english_texts.end(), one,
      [](const english_text& text, std::string_view wanted) { return text.one < wanted; });
  return found != english_texts.end() && found->one == one
             ? static_cast<std::size_t>(found - english_texts.begin())
             : english_texts.size();
}

}  // namespace

std::string_view use_language(const std::vector<std::string>& languages) {
  in_use = nullptr;
  for (const std::string& name : languages) {
    std::string_view wanted = language_part(name);
    // English, and the C locale's language, which gettext stops at too.
    if (wanted == "en" || wanted == "C" || wanted == "POSIX") return {};
    for (const catalog& table : catalogs)
      if (language_part(table.language) == wanted) {
        in_use = &table;
        return table.language;
      }
  }
  return {};
}

std::string_view language_in_use() { return in_use ? in_use->language : std::string_view(); }

std::string_view translated(std::string_view text) {
  if (!in_use) return text;
  std::size_t i = index_of(text);
  if (i == english_texts.size() || in_use->texts[i][0].empty()) return text;
  return in_use->texts[i][0];
}

std::string_view counted(std::string_view one, std::string_view more, std::size_t count) {
  std::string_view english = count == 1 ? one : more;
  if (!in_use) return english;
  std::size_t i = index_of(one);
  if (i == english_texts.size()) return english;
  std::size_t form = in_use->form_of(static_cast<unsigned long>(count));
  if (form >= std::size(in_use->texts[i]) || in_use->texts[i][form].empty()) return english;
  return in_use->texts[i][form];
}

native_string filled(std::string_view pattern, std::span<const native_string> values) {
  native_string text = native_text(pattern);
  native_string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t close = text[i] == '{' ? text.find('}', i) : native_string::npos;
    if (close != native_string::npos) {
      std::size_t which = next;
      bool numbered = close > i + 1;
      bool digits = true;
      for (std::size_t k = i + 1; k < close; ++k)
        digits = digits && text[k] >= '0' && text[k] <= '9';
      if (digits && (!numbered || close - i <= 3)) {
        if (numbered) {
          which = 0;
          for (std::size_t k = i + 1; k < close; ++k)
            which = which * 10 + static_cast<std::size_t>(text[k] - '0');
        } else {
          ++next;
        }
        if (which < values.size()) out += values[which];
        i = close + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

native_string said(std::string_view text, std::initializer_list<native_string> values) {
  return filled(translated(text), {values.begin(), values.size()});
}

native_string said_counted(std::string_view one, std::string_view more, std::size_t count,
                           std::initializer_list<native_string> values) {
  std::vector<native_string> all = {native_text(std::to_string(count))};
  all.insert(all.end(), values.begin(), values.end());
  return filled(counted(one, more, count), all);
}
