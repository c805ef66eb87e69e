// The program's messages: one line each, "strip-user-ids: what failed: why: 'path'", with every
// path quoted as the platform's shells write it (quoted).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "outcome.h"
#include "own_files.h"
#include "platform.h"
#include "run_failure.h"
#include "saves_folders.h"
#include "vocabulary.h"

// The description of `error` in the language in use (translate.h), without a trailing period or
// line end: the program's own reasons, the environment's (saves_directory) and the common system
// errors in the program's words, any other in the system's (on Windows in that language where
// the system has it).
native_string error_text(std::error_code error);

// The name of the program that speaks, ": " and `text`.
native_string message(std::string_view text, direction way = direction::strip);

// `path` quoted, one line, every name exact. Linux and macOS: in single quotes, as a POSIX shell
// reads it back: a name with nothing special as it is; a quote as '\''; a control character, a line
// or paragraph separator, a character that hides or reorders text and a byte that is not UTF-8 as
// a $'...' escape (octal bytes). Windows: in double quotes, as Explorer's "Copy as path" gives it;
// such a character, and an unpaired surrogate, as \uXXXX for each UTF-16 unit between the quoted
// runs ("C:\Users\Zo"\u200B"e").
native_string quoted(const std::filesystem::path& path);

// The failure that ended the run: its operation, the system's reason, its paths, and where the
// save's original is.
native_string describe(const run_failure& failure, direction way = direction::strip);

// A save left as it was: the step, why, the save, and the other file it names.
native_string describe(const std::filesystem::path& save, const left_as_it_was& left,
                       direction way = direction::strip);

// A save done whose close failed: the close's error, the save and, for strip-user-ids, where its
// original is.
native_string describe(const std::filesystem::path& save, const rewritten& done,
                       direction way = direction::strip);

// A mark that a run which stopped left beside `save`, removed since the save is now another file
// than the one it was made for: "strip-user-ids: finish rewrite: <what happened>: 'save'".
native_string describe_mark_outgrown(const std::filesystem::path& save,
                                     direction way = direction::strip);

// A file of the program's own that could not be removed, and why.
native_string describe(const leftover_kept& leftover, direction way = direction::strip);

// A folder below the saves folder that could not be listed: its saves left as they were.
native_string describe(const unlisted_folder& unlisted, direction way = direction::strip);

// A Steam's list of its libraries that could not be read, and why.
native_string describe(const unread_library_list& unread, direction way = direction::strip);

// None of the places where the game keeps saves is there: the message, then each of them quoted
// on a line of its own, then what usually causes it.
std::vector<native_string> describe_none_found(const std::vector<std::filesystem::path>& looked,
                                               direction way = direction::strip);

// A link to a folder below the saves folder, which the walk does not follow, that leads to
// `target` outside it; or, when `error`, whose target can't be told.
native_string describe_folder_link(const std::filesystem::path& link,
                                   const std::filesystem::path& target, std::error_code error,
                                   direction way = direction::strip);
