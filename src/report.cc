// The report of a run, for a person.

#include "report.h"

#include <string>

#include "messages.h"
#include "own_files.h"
#include "scan.h"
#include "translate.h"

namespace fs = std::filesystem;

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
  bool counted_ids = !open_for_reading(backup_path_of(save), backup) && !read_all(backup, buffer);
  if (counted_ids) ids = count_user_ids(buffer);
  if (counted_ids && ids == 0)
    ++tally.no_user_id;
  else if (changed)
    ++tally.changed;
  else
    ++tally.done;
  if (changed) tally.user_ids += ids;
}

// Some 50 lines, kept whole: the lines in the order in which a person reads them, each text where
// the translators' template, sorted by line, finds it in that order.
std::vector<native_string> report_lines(direction way, const std::vector<fs::path>& folders,
                                        std::size_t found, const run_tally& tally) {
  std::vector<native_string> lines;
  native_string named;
  for (std::size_t i = 0; i < folders.size(); ++i)
    named += (i == 0 ? native_string() : native_text(translated(list_joint))) + quoted(folders[i]);
  if (found == 0) {
    lines.push_back(
        // TRANSLATORS: {} is the saves folder, or the list of them; the form is that of their
        // count.
        filled(counted("No save found in {} nor in any folder below it.",
                       "No save found in {} nor in any folder below them.", folders.size()),
               {named}));
    lines.push_back(said(
        "Usually the game has saved no farm for this user yet, or it keeps its saves elsewhere "
        "(see \"Where it looks\" in the README)."));
    return lines;
  }
  lines.push_back(
      filled(counted("Saves folder: {}", "Saves folders: {}", folders.size()), {named}));
  native_string left =
      said_counted("{} was left as it was", "{} were left as they were", tally.left);
  native_string counts;
  if (way == direction::undo) {
    // TRANSLATORS: the undo's counts: "1 save was put back from its backup, 1 needed nothing, 0
    // were left as they were."; {0}, {1} and {2} are the three parts, in that order in English.
    counts = said("{}, {}, {}.",
                  {said_counted("{} save was put back from its backup",
                                "{} saves were put back from their backups", tally.changed),
                   said_counted("{} needed nothing", "{} needed nothing", tally.done), left});
  } else {
    counts =
        // TRANSLATORS: the counts: "2 saves had their user IDs emptied (3 user IDs in all), 0
        // were done already, 1 held no user ID, 0 were left as they were."; {0} to {4} are the
        // five parts, in that order in English.
        said("{} {}, {}, {}, {}.",
             {said_counted("{} save had its user IDs emptied",
                           "{} saves had their user IDs emptied", tally.changed),
              said_counted("({} user ID in all)", "({} user IDs in all)", tally.user_ids),
              said_counted("{} was done already", "{} were done already", tally.done),
              said_counted("{} held no user ID", "{} held no user ID", tally.no_user_id), left});
  }
  // TRANSLATORS: {} is the sentence of the counts.
  if (tally.left > 0) counts = said("{} The lines above say why.", {counts});
  lines.push_back(counts);
  // Where every save was left as it was, no backup was made, and this computer's saves are the
  // cloud's: neither line would be true.
  if (way == direction::strip && tally.changed + tally.done + tally.no_user_id > 0) {
    lines.push_back(
        said("Each original is kept beside its save as <save>.bak; strip-user-ids-undo puts them "
             "back."));
    lines.push_back(
        said("If Steam asks at the game's next start which files to keep, keep this computer's: "
             "the cloud's copy still holds the user IDs."));
  }
  return lines;
}

native_string after_failure_line(direction way, std::size_t handled) {
  std::string_view line =
      handled == 0 ? N_("Nothing was changed.")
      : way == direction::undo
          ? N_("Nothing was put back from that point on; the saves handled before it are put "
               "back.")
          : N_("Nothing was changed from that point on; the saves handled before it are done, "
               "their originals in their backups.");
  // TRANSLATORS: {} is the sentence that says what was changed.
  return said("{} Mend what the line above says, then run again.", {said(line)});
}
