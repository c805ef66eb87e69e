// The program's words in the player's language: each English text is looked up, at the moment it
// is shown, in the table of the language chosen at the start (catalogs.cc, generated from the
// gettext PO files in po/), and shown in English where that language has no translation of it.
// Paths, file names and the programs' names are never translated.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"
#include "vocabulary.h"

// Chooses, among `languages` (the player's, most wanted first: "pt_BR.UTF-8", "de", "zh_TW"), the
// first that has a translation, by its language alone: any Portuguese is Brazilian, any Chinese
// Simplified. English, C or POSIX first ("C.UTF-8"), or none of them, means English. Returns the
// code of the one chosen ("de", "pt_BR"), empty for English.
std::string_view use_language(const std::vector<std::string>& languages);

// The code of the language chosen, as use_language returned it: empty for English.
std::string_view language_in_use();

// `text` (English) in the language in use; `text` itself where that language has none.
std::string_view translated(std::string_view text);

// The form of `one`/`more` (English, for one and for any other count) that the language in use
// gives `count`.
std::string_view counted(std::string_view one, std::string_view more, std::size_t count);

// `pattern` with each "{}" replaced by the next of `values`, or, in a translation that orders them
// otherwise, each "{N}" by the Nth from 0; a value is inserted as it is.
native_string filled(std::string_view pattern, std::span<const native_string> values);
inline native_string filled(std::string_view pattern, std::initializer_list<native_string> values) {
  return filled(pattern, std::span<const native_string>(values.begin(), values.size()));
}

// `text` translated, with its values put in: filled(translated(text), values).
native_string said(std::string_view text, std::initializer_list<native_string> values = {});

// The form of `one`/`more` for `count` translated, with `count` as its first value and then
// `values`.
native_string said_counted(std::string_view one, std::string_view more, std::size_t count,
                           std::initializer_list<native_string> values = {});
