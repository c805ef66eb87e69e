// The report that ends a run that a person watches: where the run looked, what it did with the
// saves it found, and where the originals are; or that it found none, and what usually causes it.
// A script gets none of it: only lines about what went wrong, on the standard error.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "outcome.h"
#include "platform.h"
#include "vocabulary.h"

// What became of the saves of a run.
struct run_tally {
  std::size_t changed = 0;     // their user IDs emptied; for the undo, put back
  std::size_t user_ids = 0;    // the user IDs emptied in all
  std::size_t done = 0;        // done already; for the undo, needing nothing
  std::size_t no_user_id = 0;  // holding no user ID, however handled (the tool only)
  std::size_t left = 0;        // left as they were: each has its line above
};

// How many user-ID elements `content` holds.
std::size_t count_user_ids(std::string_view content);

// Adds `outcome`, that of `save`, to `tally`; for the tool, reads the save's backup, which holds
// its original, to count the user IDs emptied. `buffer` is what the backup is read into.
void add_to_tally(run_tally& tally, const std::filesystem::path& save, const save_outcome& outcome,
                  direction way, std::string& buffer);

// The lines of the report of a run of `way` over the saves folders `folders`, which found `found`
// saves.
std::vector<native_string> report_lines(direction way,
                                        const std::vector<std::filesystem::path>& folders,
                                        std::size_t found, const run_tally& tally);

// The line that follows the failure that ended a run of `way`, for a person; `handled` saves were
// handled before it.
native_string after_failure_line(direction way, std::size_t handled);
