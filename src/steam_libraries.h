// Steam's list of its libraries, steamapps/libraryfolders.vdf, read in Steam's own text format:
// keys and values as quoted or bare strings, blocks in braces, comments from "//" to the line's
// end. Steam writes one entry a library, numbered from 0, each with its "path" (older Steams wrote
// the path itself as the numbered entry's value, from 1, beside other keys of their own).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The folders of the libraries that `text` lists, in its order; nullopt when `text` is no such
// list: a NUL or another control character that is not a space, a string or a block cut short, a
// brace that closes nothing, a block nested deeper than any list, or no "libraryfolders" block.
// Any bytes are safe to give it: it never reads past `text`, and its depth is bounded.
std::optional<std::vector<std::string>> steam_library_paths(std::string_view text);

// Of the libraries that `text` lists (steam_library_paths), the folders of those whose "apps"
// block names the game `app` (its Steam id), in its order; none where `text` is no such list.
std::vector<std::string> steam_libraries_with_app(std::string_view text, std::string_view app);
