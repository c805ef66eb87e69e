// The report of a run, for a person.

#include "report.h"

#include <algorithm>
#include <string>

#include "messages.h"
#include "translate.h"

namespace fs = std::filesystem;

void save_counts::add(const save_outcome& outcome, direction way) {
  if (std::holds_alternative<left_as_it_was>(outcome)) {
    ++left;
  } else if (const rewritten* done_now = std::get_if<rewritten>(&outcome)) {
    // A save that held no user ID is backed up and written anew all the same, and still held none.
    if (way == direction::undo || done_now->user_ids > 0) {
      ++emptied;
      user_ids += done_now->user_ids;
    } else {
      ++no_user_id;
    }
  } else if (way == direction::undo || std::get<already_done>(outcome).user_ids) {
    ++done;
  } else {
    ++no_user_id;
  }
}

save_counts& save_counts::operator+=(const save_counts& other) {
  emptied += other.emptied;
  user_ids += other.user_ids;
  done += other.done;
  no_user_id += other.no_user_id;
  left += other.left;
  unlisted += other.unlisted;
  return *this;
}

namespace {

const native_string indent = native_text("  ");

// "Saves folder: 'path'", in the words that --help names the folders with.
native_string folder_line(const fs::path& folder) {
  return filled(counted("Saves folder: {}", "Saves folders: {}", 1), {quoted(folder)});
}

// The classes of `counts` that are not 0, on one line: "user IDs emptied: 2 saves (3 user IDs) ·
// held no user ID: 5".
native_string counts_line(direction way, const save_counts& counts) {
  std::vector<native_string> parts;
  if (way == direction::undo) {
    if (counts.emptied > 0)
      parts.push_back(said_counted("put back: {} save", "put back: {} saves", counts.emptied));
    if (counts.done > 0)
      parts.push_back(
          said_counted("needed nothing: {} save", "needed nothing: {} saves", counts.done));
  } else {
    if (counts.emptied > 0)
      // TRANSLATORS: followed by " ({} user IDs)", the count of the user IDs in those saves.
      parts.push_back(
          said_counted("user IDs emptied: {} save", "user IDs emptied: {} saves", counts.emptied) +
          said_counted(" ({} user ID)", " ({} user IDs)", counts.user_ids));
    if (counts.done > 0)
      parts.push_back(said_counted("done already: {} save", "done already: {} saves", counts.done));
    if (counts.no_user_id > 0)
      parts.push_back(
          said_counted("held no user ID: {} save", "held no user ID: {} saves", counts.no_user_id));
  }
  if (counts.left > 0)
    parts.push_back(
        said_counted("left as it was: {} save", "left as they were: {} saves", counts.left));
  if (counts.unlisted > 0)
    parts.push_back(said_counted("folders not listed: {} folder", "folders not listed: {} folders",
                                 counts.unlisted));
  if (parts.empty()) return said("no save in it nor in any folder below it");
  native_string line;
  // TRANSLATORS: what stands between two counts of the report: " · ".
  for (const native_string& part : parts)
    line += (line.empty() ? native_string() : said(" · ")) + part;
  return line;
}

// Where the game's own files that hold user IDs are named one by one, and where counted.
constexpr std::size_t game_files_named = 3;

native_string game_files_line(std::vector<fs::path> files) {
  if (files.size() > game_files_named)
    return said_counted(
        "The game's {} copy (SaveGameInfo, *_old) keeps user IDs; so do shared folders.",
        "The game's {} copies (SaveGameInfo, *_old) keep user IDs; so do shared folders.",
        files.size());
  // In the order of their paths, whatever order the walk met them in; each with its farm's
  // folder, since every farm has a SaveGameInfo.
  std::sort(files.begin(), files.end());
  native_string names;
  for (const fs::path& file : files)
    names += (names.empty() ? native_string() : native_text(translated(list_joint))) +
             quoted(file.parent_path().filename() / file.filename());
  // TRANSLATORS: {} is the list of the files, each quoted.
  return said("The game's copies keep user IDs: {}; so do shared folders.", {names});
}

}  // namespace

std::vector<native_string> folder_lines(direction way, const fs::path& folder,
                                        const save_counts& counts) {
  return {folder_line(folder), indent + counts_line(way, counts)};
}

std::vector<native_string> folder_not_done_lines(const fs::path& folder, const native_string& why) {
  return {folder_line(folder),
          // TRANSLATORS: {} is why the folder was not worked on.
          indent + said("not done: {}", {why})};
}

// The lines in the order in which a person reads them.
std::vector<native_string> closing_lines(direction way, const run_summary& summary) {
  std::vector<native_string> lines;
  const save_counts& total = summary.total;
  // TRANSLATORS: {} is the counts of every folder together.
  if (summary.folders > 1) lines.push_back(said("In all: {}", {counts_line(way, total)}));
  if (total.saves() == 0 && total.unlisted == 0 && summary.not_done == 0) {
    lines.push_back(said(
        "Usually the game has saved no farm for this user yet, or it keeps its saves elsewhere "
        "(see \"Where it looks\" in the README)."));
    return lines;
  }
  if (way == direction::strip && !summary.game_files.empty())
    lines.push_back(game_files_line(summary.game_files));
  // Only where some save's user IDs were emptied, now or by an earlier run, is there an original
  // with user IDs in a backup, and a copy of the cloud's that holds them.
  if (way == direction::strip && summary.ever_emptied) {
    lines.push_back(
        said("Each original stays by its save as <save>.bak; strip-user-ids-undo restores it."));
    lines.push_back(
        said("If Steam asks, keep this computer's files: the cloud's copy still has user IDs."));
  }
  if (total.any_left())
    lines.push_back(summary.errors_shown ? said("The lines above say why each save was left.")
                                         : said("Its messages on the standard error say why each "
                                                "save was left."));
  if (summary.not_done > 0)
    lines.push_back(said_counted(
        "{} folder was not done: run again once what its line says is over or mended.",
        "{} folders were not done: run again once what their lines say is over or mended.",
        summary.not_done));
  return lines;
}

native_string after_failure_line(direction way, run_end cause, std::size_t handled,
                                 bool errors_shown) {
  std::string_view line =
      handled == 0 ? N_("Nothing was changed.")
      : way == direction::undo
          ? N_("Nothing was put back from that point on; the saves handled before it are put "
               "back.")
          : N_("Nothing was changed from that point on; the saves handled before it are done, "
               "their originals in their backups.");
  switch (cause) {
    case run_end::game_running:
      // Its line says what to do.
      return said(line);
    case run_end::no_folder:
      // TRANSLATORS: {} is the sentence that says what was changed.
      return said(
          "{} There is nothing to mend: the game makes its saves folder when it first saves a "
          "farm.",
          {said(line)});
    case run_end::another_run:
      // TRANSLATORS: {} is the sentence that says what was changed.
      return said("{} Wait until the other run has ended, then run again.", {said(line)});
    case run_end::failure:
      break;
  }
  if (!errors_shown)
    // TRANSLATORS: {} is the sentence that says what was changed.
    return said("{} Mend what its message on the standard error says, then run again.",
                {said(line)});
  // TRANSLATORS: {} is the sentence that says what was changed.
  return said("{} Mend what the line above says, then run again.", {said(line)});
}
