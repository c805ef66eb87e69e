// The report of a run, for a person.

#include "report.h"

#include <string>

#include "messages.h"
#include "own_files.h"
#include "scan.h"

namespace fs = std::filesystem;

namespace {

// "1 save", "2 saves": `count` and the word for one or for more.
std::string counted(std::size_t count, std::string_view one, std::string_view more) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : more);
}

}  // namespace

std::size_t count_user_ids(std::string_view content) {
  std::size_t count = 0;
  for (std::string_view found = find_user_id(content, 0); !found.empty();
       found = find_user_id(content,
                            static_cast<std::size_t>(found.data() - content.data()) + found.size()))
    ++count;
  return count;
}

void add_to_tally(run_tally& tally, const fs::path& save, const save_outcome& outcome,
                  direction way, std::string& buffer) {
  if (std::holds_alternative<left_as_it_was>(outcome)) {
    ++tally.left;
    return;
  }
  bool changed = std::holds_alternative<rewritten>(outcome);
  if (way == direction::undo) {
    ++(changed ? tally.changed : tally.done);
    return;
  }
  // The backup holds the save's original: the user IDs that the run emptied, or an earlier one.
  std::size_t ids = 0;
  file backup;
  bool counted_ids =
      !open_own_for_reading(backup_path_of(save), backup) && !read_all(backup, buffer);
  if (counted_ids) ids = count_user_ids(buffer);
  if (counted_ids && ids == 0)
    ++tally.no_user_id;
  else if (changed)
    ++tally.changed;
  else
    ++tally.done;
  if (changed) tally.user_ids += ids;
}

std::vector<native_string> report_lines(direction way, const std::vector<fs::path>& folders,
                                        std::size_t found, const run_tally& tally) {
  std::vector<native_string> lines;
  native_string named;
  for (std::size_t i = 0; i < folders.size(); ++i)
    named += native_text(i == 0 ? "" : ", ") + quoted(folders[i]);
  if (found == 0) {
    lines.push_back(native_text("No save found in ") + named +
                    native_text(folders.size() == 1 ? " nor in any folder below it."
                                                    : " nor in any folder below them."));
    lines.push_back(native_text(
        "Usually the game has saved no farm for this user yet, or it keeps its saves elsewhere "
        "(see \"Where it looks\" in the README)."));
    return lines;
  }
  lines.push_back(native_text(folders.size() == 1 ? "Saves folder: " : "Saves folders: ") + named);
  std::string counts;
  std::string left = tally.left == 1 ? "1 was left as it was"
                                     : std::to_string(tally.left) + " were left as they were";
  if (way == direction::undo) {
    counts = (tally.changed == 1
                  ? std::string("1 save was put back from its backup")
                  : std::to_string(tally.changed) + " saves were put back from their backups") +
             ", " + std::to_string(tally.done) + " needed nothing, " + left + ".";
  } else {
    counts = counted(tally.changed, "save had its", "saves had their") + " user IDs emptied (" +
             counted(tally.user_ids, "user ID", "user IDs") + " in all), " +
             counted(tally.done, "was", "were") + " done already, " +
             std::to_string(tally.no_user_id) + " held no user ID, " + left + ".";
  }
  if (tally.left > 0) counts += " The lines above say why.";
  lines.push_back(native_text(counts));
  if (way == direction::strip) {
    lines.push_back(native_text(
        "Each original is kept beside its save as <save>.bak; strip-user-ids-undo puts them "
        "back."));
    lines.push_back(native_text(
        "If Steam asks at the game's next start which files to keep, keep this computer's: the "
        "cloud's copy still holds the user IDs."));
  }
  return lines;
}

native_string after_failure_line(direction way, std::size_t handled) {
  std::string line = handled == 0 ? "Nothing was changed."
                     : way == direction::undo
                         ? "Nothing was put back from that point on; the saves handled before it "
                           "are put back."
                         : "Nothing was changed from that point on; the saves handled before it "
                           "are done, their originals in their backups.";
  return native_text(line + " Mend what the line above says, then run again.");
}
