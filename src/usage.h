// The command line: the programs take no arguments, since a double-click gives none; they answer
// --version and --help (-h, and /? on Windows), and refuse anything else before anything is looked
// at, so that a script asking for what they don't do (a dry run, another folder) is told so.
#pragma once

#include <vector>

#include "platform.h"
#include "vocabulary.h"

// What a command line asks for.
enum class asked { run, version, help, refused };

// What `arguments` (those after the program's name) ask for: none, the run; anything but a single
// --version, --help, -h or the system's help switch, the refusal.
asked what_is_asked(const std::vector<native_string>& arguments);

// Answers `what` (anything but asked::run) for the program of `way`: its name and version, or its
// help in the language in use, on the standard output; or the refusal of `arguments` on the
// standard error. Touches no file. Returns the exit status: 0, or 1 for the refusal.
int answer(asked what, const std::vector<native_string>& arguments, direction way);
