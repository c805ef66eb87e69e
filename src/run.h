// The run of either program.
#pragma once

#include <vector>

#include "platform.h"
#include "vocabulary.h"

// Finds every save and, for direction::strip, backs it up and empties its user IDs; for
// direction::undo, puts back each backup whose save is still just its rewrite, in each saves
// folder (saves_folders.h) in turn. Holds each folder while it is worked on: a second run on the
// environment's folder ends at once; among the game's places, a folder held by another run is
// left to it (status 2), and where every one is, the run ends (status 1). Prints one line on the
// standard error for each save left as it was, each leftover kept, each unread list of Steam's
// libraries, and the failure that ends the run; where a person reads the standard output, the
// report (report.h) there. Returns the exit status: 0 when every save was done or needed nothing,
// 2 when some were left or kept or a folder not done, 1 when a failure ended the run. With
// `arguments` (the command line's, after the program's name), only answers them (usage.h): 0 for
// --version and
// --help, 1 for anything else.
int run(direction way, const std::vector<native_string>& arguments);
