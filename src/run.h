// The run of either program.
#pragma once

#include "vocabulary.h"

// Finds every save and, for direction::strip, backs it up and empties its user IDs; for
// direction::undo, puts back each backup whose save is still just its rewrite. Holds the saves
// folder for the whole run: a second run on it ends at once. Prints one line on the standard
// error for each save left as it was, each leftover kept and the failure that ends the run;
// returns the exit status: 0 when every save was done or needed nothing, 2 when some were left or
// kept, 1 when a failure ended the run.
int run(direction way);
