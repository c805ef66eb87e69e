// The run: find every save, then back up and rewrite each in turn, or put back each backup;
// report what was not done.

#include "run.h"

#include <algorithm>
#include <exception>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "find_save_files.h"
#include "game_process.h"
#include "messages.h"
#include "own_files.h"
#include "platform.h"
#include "reasons.h"
#include "report.h"
#include "rewrite.h"
#include "run_failure.h"
#include "saves_folders.h"
#include "scan.h"
#include "translate.h"
#include "usage.h"

namespace fs = std::filesystem;

namespace {

// A refusal to run, or a failure that names no file: its whole line, and what the report says
// after it.
struct refusal {
  native_string line;
  run_end cause = run_end::failure;
};

// A file's identity, whatever path leads to it.
using identity = std::pair<std::uint64_t, std::uint64_t>;

identity identity_of(const file_status& status) { return {status.device, status.index}; }

// What the run knows of the files that its saves' paths and backup paths lead to, by identity:
// the place in the list of each save, and of each save whose backup path leads to each file.
struct known_files {
  std::map<identity, std::size_t> saves;
  std::multimap<identity, std::size_t> backups;
  std::vector<std::optional<identity>> backup_of;  // each save's backup, where it has one
  std::vector<fs::path> spelt_otherwise;           // saves_found's: Ann_1.BAK, passed over
};

// Records that the backup of the save at `index` is now what its backup path leads to.
void record_backup(known_files& known, std::size_t index, const fs::path& save) {
  if (const std::optional<identity>& was = known.backup_of[index]) {
    auto [first, last] = known.backups.equal_range(*was);
    for (auto entry = first; entry != last; ++entry)
      if (entry->second == index) {
        known.backups.erase(entry);
        break;
      }
  }
  file_status found;
  known.backup_of[index].reset();
  // stat failed (nothing there, or EACCES): no later save's backup path is known to lead here;
  // that save's own steps meet whatever is there.
  if (status_of(backup_path_of(save), found)) return;
  known.backup_of[index] = identity_of(found);
  known.backups.emplace(identity_of(found), index);
}

// Whether the file that `path` leads to now is `which`: identities recorded earlier are only
// candidates, since the system may since have given them to new files.
bool leads_to(const fs::path& path, const identity& which) {
  file_status now;
  return !status_of(path, now) && identity_of(now) == which;
}

// Whether making the backup of the save at `index` (for the undo: putting it back), whose own
// status is `own` when it could be taken, would replace (read) another file of the run's, or its
// backup is not its own alone: the save itself, another save, or a file that another save's backup
// path leads to as well (a name that the file system folds onto it, a short name, a link). Such a
// file is the backup of neither save, in whichever order they come: nothing tells which save it
// was made for, and an earlier version may have given it to the wrong one. Each identity is read
// now, at the save's turn.
std::optional<left_as_it_was> check_backup_path(direction way, std::size_t index,
                                                const std::optional<file_status>& own,
                                                const std::vector<fs::path>& list,
                                                const known_files& known) {
  const operation step = way == direction::undo ? operation::undo : operation::back_up;
  file_status found;
  // stat of the backup path failed (nothing there, EACCES): it replaces no file of the run's.
  if (status_of(backup_path_of(list[index]), found)) return std::nullopt;
  // A folder that folds letter case opens Ann_1.bak as the player's Ann_1.BAK, which is no
  // backup of the program's: never replaced, nor put back.
  for (const fs::path& other : known.spelt_otherwise)
    if (other.parent_path() == list[index].parent_path() && leads_to(other, identity_of(found)))
      return left_as_it_was{step, run_error::backup_spelt_otherwise, other,
                            other_file::shared_file};
  file_status itself;
  if (own && !status_of(list[index], itself) && same_file(itself, found))
    return left_as_it_was{step, run_error::backup_is_the_save, {}};
  auto save = known.saves.find(identity_of(found));
  if (save != known.saves.end() && save->second != index &&
      leads_to(list[save->second], identity_of(found)))
    return left_as_it_was{step, run_error::backup_is_other_save, list[save->second],
                          other_file::other_save};
  auto [first, last] = known.backups.equal_range(identity_of(found));
  for (auto backup = first; backup != last; ++backup)
    if (backup->second != index &&
        leads_to(backup_path_of(list[backup->second]), identity_of(found)))
      return left_as_it_was{
          step, run_error::backup_shared, backup_path_of(list[index]), other_file::shared_file,
          {},   list[backup->second]};
  return std::nullopt;
}

// Handles the save at `index` the way of `way`, whose own status is `own` when it could be taken,
// unless its backup path would lead to another file of the run's; keeps `known` up to date.
// `mark_outgrown`: as strip_user_id says.
save_outcome handle_save(direction way, std::size_t index, const std::optional<file_status>& own,
                         const std::vector<fs::path>& list, const std::vector<fs::path>& leftovers,
                         known_files& known, std::vector<leftover_kept>& kept,
                         save_buffers& buffers, bool& mark_outgrown) {
  mark_outgrown = false;
  if (std::optional<left_as_it_was> refused = check_backup_path(way, index, own, list, known))
    return *refused;
  save_outcome outcome =
      way == direction::undo
          ? undo_strip_user_id(list[index], leftovers, kept, buffers, mark_outgrown)
          : strip_user_id(list[index], leftovers, kept, buffers, mark_outgrown);
  if (!std::holds_alternative<already_done>(outcome)) record_backup(known, index, list[index]);
  return outcome;
}

// What a run that a person watches reports: the saves handled, what became of them, and what
// ended the run if it ended early.
struct progress {
  bool person = false;
  std::size_t handled = 0;
  run_summary summary;
  run_end cause = run_end::failure;
};

// Says each link to a folder below `saves` that leads outside it: the walk follows no link to a
// folder, so the saves there keep their user IDs. Returns whether it said any. A link that leads
// inside is not said: the walk finds its saves where it leads.
bool say_links_outside(const fs::path& saves, const std::vector<fs::path>& links, direction way) {
  file_status top;
  if (links.empty() || status_of(saves, top)) return false;
  bool said = false;
  for (const fs::path& link : links) {
    fs::path target;
    std::error_code error = final_path_of(link, target);
    bool inside = false;
    for (fs::path up = target; !error && !inside; up = up.parent_path()) {
      file_status found;
      inside = !status_of(up, found) && same_file(found, top);
      if (up == up.parent_path()) break;
    }
    if (inside) continue;
    print_line(describe_folder_link(link, target, error, way));
    said = true;
  }
  return said;
}

// Ends the run, before the saves folder is touched, when the game or its mod loader runs as this
// user: with a farm loaded it writes the save again at the end of the day, user IDs and all, and it
// may write one while the run works.
void refuse_if_game_runs(direction way) {
  std::uint64_t id = 0;
  if (std::error_code error = find_game_process(id))
    throw refusal{message(translated(text_of(operation::find_game)), way) + native_text(": ") +
                  error_text(error)};
  if (id != 0)
    throw refusal{
        message({}, way) + said("the game is running (process {}): close it, then run again",
                                {native_text(std::to_string(id))}),
        run_end::game_running};
}

// Holds the saves folder `saves` in `lock`, and the folders above it in `above`, from before it is
// looked at until its saves are done: no other run works at the same time on it, on a folder
// inside it or on one that holds it. Returns false where, among the places where the game keeps
// saves (`places`), another run holds one of them: that is said, `why` set, and the folder left
// to that run; anywhere else that ends the run.
bool lock_saves_folder(direction way, const fs::path& saves, bool places, file& lock,
                       std::vector<file>& above, std::error_code& why) {
  // A file where the folder should be: Windows opens it as one, or says that no folder is there.
  file_status found;
  if (!status_of(saves, found) && found.regular)
    throw run_failure(operation::list_saves, run_error::saves_is_a_file, saves);
  if (std::error_code error = open_folder(saves, lock))
    throw run_failure(operation::list_saves, error, saves);
  std::error_code error = lock_folder(lock);
  run_error held_words = run_error::another_run;
  if (!error && (error = lock_folders_above(saves, above)))
    held_words = run_error::another_run_above;
  if (!error) return true;
  // Every failure ends the run (or, among the game's places, this folder's part of it); EBUSY,
  // another run's lock, on this folder or on one above it, in words of its own.
  static_assert(handles_each(lock_folder_failures, {failure_kind::held}));
  static_assert(handles_each(lock_folders_above_failures, {failure_kind::held}));
  run_failure failure(operation::lock,
                      classify(error) == failure_kind::held ? std::error_code(held_words) : error,
                      saves);
  // The end of the run is, among the game's places, the end of this folder's part of it: the
  // other run works on it, and this one on the others.
  if (!places || error != std::errc::device_or_resource_busy) throw failure;
  print_line(describe(failure, way));
  why = failure.code();
  return false;
}

// The saves that the walk found, each with its status, where it could be taken, and what the run
// knows of the files that their paths and backup paths lead to.
struct save_list {
  std::vector<fs::path> paths;
  std::vector<std::optional<file_status>> statuses;
  std::vector<bool> listed_before;  // a file listed under two paths is handled under the first
  known_files known;
};

// More saves than this in one folder's list, and a person who watches the run is told that it is
// working before the first is handled.
constexpr std::size_t long_list = 100;

// The list of `paths`, each save's status and its backup's taken before the first is handled.
save_list list_saves(std::vector<fs::path> paths) {
  save_list list{std::move(paths), {}, {}, {}};
  std::size_t count = list.paths.size();
  list.statuses.resize(count);
  list.listed_before.resize(count);
  list.known.backup_of.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    file_status own;
    // stat failed: the save is handled all the same, and its step "open for writing" says why.
    if (status_of(list.paths[i], own)) continue;
    list.statuses[i] = own;
    // A file listed under two paths (a folder linked twice) is handled once, under the first.
    list.listed_before[i] = !list.known.saves.emplace(identity_of(own), i).second;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (list.listed_before[i]) continue;
    record_backup(list.known, i, list.paths[i]);
  }
  return list;
}

// Handles the save at `index` of `list`, `leftovers` beside it, and says what became of it and of
// the files of the program's own that stayed; adds it to `counts` and `seen`. Returns 0, or 2
// when it was left or a file kept, or its close failed.
int work_on_save(direction way, std::size_t index, save_list& list,
                 const std::vector<fs::path>& leftovers, save_counts& counts, progress& seen,
                 save_buffers& buffers) {
  int status = 0;
  const fs::path& save = list.paths[index];
  std::vector<leftover_kept> kept;
  bool mark_outgrown = false;
  save_outcome outcome = handle_save(way, index, list.statuses[index], list.paths, leftovers,
                                     list.known, kept, buffers, mark_outgrown);
  // Said, and nothing lost: the save then went on as any played on.
  if (mark_outgrown) print_line(describe_mark_outgrown(save, way));
  for (const leftover_kept& leftover : kept) {
    print_line(describe(leftover, way));
    status = 2;
  }
  if (const left_as_it_was* left = std::get_if<left_as_it_was>(&outcome)) {
    print_line(describe(save, *left, way));
    status = 2;
  } else if (const rewritten* done = std::get_if<rewritten>(&outcome); done && done->not_closed) {
    print_line(describe(save, *done, way));
    status = 2;
  }
  counts.add(outcome, way);
  ++seen.handled;
  return status;
}

// Whether the game's own file `path` (SaveGameInfo, a save's *_old copy) holds a user ID: the look
// stops at the first. One that can't be read is not known to hold one.
bool holds_user_id(const fs::path& path, std::string& buffer) {
  file opened;
  if (open_for_reading(path, opened) || read_all(opened, buffer)) return false;
  for (std::string_view found = find_user_id(buffer, 0); !found.empty();
       found = find_user_id(buffer, static_cast<std::size_t>(found.data() - buffer.data()) + 1))
    if (found.size() > std::string_view("<userID></userID>").size()) return true;
  return false;
}

// Works on the saves below `saves`: its lock, the one walk, then each save in turn; adds what
// became of them to `counts` and, for the report, to `seen`. Returns 0, or 2 when some were left
// or files kept, or a link to a folder outside was passed over. `not_done` is set where another
// run holds the folder (lock_saves_folder).
int work_on_folder(direction way, const fs::path& saves, bool places, save_counts& counts,
                   std::error_code& not_done, progress& seen) {
  file lock;
  std::vector<file> above;
  if (!lock_saves_folder(way, saves, places, lock, above, not_done)) return 2;
  saves_found found = find_save_files(saves);
  int status = say_links_outside(saves, found.folder_links, way) ? 2 : 0;
  for (const unlisted_folder& unlisted : found.unlisted) {
    print_line(describe(unlisted, way));
    ++counts.unlisted;
    status = 2;
  }
  save_list list = list_saves(std::move(found.saves));
  list.known.spelt_otherwise = std::move(found.spelt_otherwise);
  // A long list takes a while, during which a window would show nothing and invite a key: one
  // line says that the run is working.
  std::size_t to_handle = static_cast<std::size_t>(
      std::count(list.listed_before.begin(), list.listed_before.end(), false));
  if (seen.person && to_handle > long_list)
    print_output_line(said_counted("Working on {} save…", "Working on {} saves…", to_handle));
  const std::vector<fs::path> none;
  save_buffers buffers;
  for (std::size_t i = 0; i < list.paths.size(); ++i) {
    if (list.listed_before[i]) continue;
    auto beside = found.leftovers.find(list.paths[i].parent_path());
    const std::vector<fs::path>& leftovers =
        beside == found.leftovers.end() ? none : beside->second;
    status = std::max(status, work_on_save(way, i, list, leftovers, counts, seen, buffers));
  }
  // The game's own copies are left as they are; the report says which still hold user IDs.
  if (seen.person && way == direction::strip)
    for (const fs::path& copy : found.game_files)
      if (holds_user_id(copy, buffers.backup)) seen.summary.game_files.push_back(copy);
  return status;
}

// What becomes of one of the game's places before it is worked on.
enum class place { work_on, pass_over, library_not_there };

// What becomes of the saves folder `saves`, one of the game's places: passed over where it is not
// there, or was reached before (a link between Steam's folders), as `seen_folders` records; said
// where it is a library's that `where` has with the game and the library itself is not there.
// One whose status can't be taken is worked on all the same: its open says why.
place look_at_place(const fs::path& saves, const saves_folders& where,
                    std::vector<identity>& seen_folders) {
  file_status folder;
  std::error_code error = status_of(saves, folder);
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
    // Steam's own folders that aren't there, and a library without the game, are passed over in
    // silence; a library that holds the game and is gone is a card taken out, a drive unmounted.
    auto library = where.library_with_game.find(saves);
    file_status root;
    if (library != where.library_with_game.end() &&
        status_of(library->second, root) == std::errc::no_such_file_or_directory)
      return place::library_not_there;
    return place::pass_over;
  }
  if (error) return place::work_on;
  if (std::find(seen_folders.begin(), seen_folders.end(), identity_of(folder)) !=
      seen_folders.end())
    return place::pass_over;
  seen_folders.push_back(identity_of(folder));
  return place::work_on;
}

// Works on the saves folder `saves` of `where` as work_on_folder does; among the game's places, a
// folder that can't be listed is said, `not_done` set, and the run goes on (status 2).
int work_on_place(direction way, const fs::path& saves, const saves_folders& where,
                  save_counts& counts, std::error_code& not_done, progress& seen) {
  try {
    return work_on_folder(way, saves, where.places, counts, not_done, seen);
  } catch (const run_failure& failure) {
    if (!where.places || failure.failed() != operation::list_saves ||
        !is_folder_trouble(failure.code()))
      throw;
    print_line(describe(failure, way));
    not_done = failure.code();
    return 2;
  }
}

// Works on every saves folder of `where` in turn, after the game's check, and prints each one's
// lines of the report as it is done. Returns the run's status.
int work_on_every_folder(direction way, saves_folders& where, progress& seen) {
  // HOME or XDG_CONFIG_HOME unfit, USERPROFILE not set: no system error and no path, so the line
  // is the program's name and error_text's words alone.
  if (std::error_code error = find_saves_folders(where))
    throw refusal{message({}, way) + error_text(error)};
  refuse_if_game_runs(way);
  // An unreadable libraryfolders.vdf is one line and no failure: that Steam's own library is
  // still looked in.
  for (const unread_library_list& unread : where.unread) print_line(describe(unread, way));
  int status = 0;
  std::vector<identity> seen_folders;
  run_summary& summary = seen.summary;
  std::size_t held = 0;  // folders that another run holds
  for (const fs::path& saves : where.folders) {
    place found = where.places ? look_at_place(saves, where, seen_folders) : place::work_on;
    if (found == place::pass_over) continue;
    save_counts counts;
    std::error_code not_done;
    if (found == place::library_not_there) {
      not_done = run_error::library_not_there;
      print_line(describe(run_failure(operation::list_saves, not_done, saves), way));
      status = std::max(status, 2);
    } else {
      status = std::max(status, work_on_place(way, saves, where, counts, not_done, seen));
    }
    ++summary.folders;
    if (not_done == run_error::another_run) ++held;
    std::vector<native_string> lines;
    if (not_done) {
      ++summary.not_done;
      lines = folder_not_done_lines(saves, error_text(not_done));
    } else {
      summary.total += counts;
      lines = folder_lines(way, saves, counts);
    }
    if (seen.person)
      for (const native_string& line : lines) print_output_line(line);
  }
  summary.ever_emptied = summary.total.emptied + summary.total.done > 0;
  if (where.places && summary.folders == 0) {
    for (const native_string& line : describe_none_found(where.folders, way)) print_line(line);
    seen.cause = run_end::no_folder;
    return 1;
  }
  // Every folder left to other runs, or not listed: nothing was done, as where the only folder
  // is held or can't be listed.
  if (summary.folders > 0 && summary.not_done == summary.folders) {
    seen.cause = held == summary.folders ? run_end::another_run : run_end::failure;
    return 1;
  }
  return status;
}

// Says the failure that is being handled, in a catch block, as the line that ends the run; returns
// what the report says after it.
run_end say_what_ended_the_run(direction way) {
  try {
    throw;
  } catch (const run_failure& failure) {
    print_line(describe(failure, way));
    if (failure.failed() == operation::lock && failure.code() == run_error::another_run)
      return run_end::another_run;
    if (failure.failed() == operation::list_saves &&
        failure.code() == std::errc::no_such_file_or_directory)
      return run_end::no_folder;
  } catch (const refusal& refused) {
    print_line(refused.line);
    return refused.cause;
  } catch (const std::bad_alloc&) {
    print_line(message(translated("out of memory"), way));
  } catch (const std::exception& failure) {
    print_line(message(failure.what(), way));
  } catch (...) {
    print_line(message(translated("unexpected failure"), way));
  }
  return run_end::failure;
}

// In a console of the program's own (a double-click on Windows), asks for Enter and waits for it,
// so that the window stays until its lines are read.
void wait_for_enter_if_console_is_own() {
  wait_if_console_is_own(said("Press Enter to close this window."));
}

}  // namespace

int run(direction way, const std::vector<native_string>& arguments) {
  use_language(player_languages());
  // Anything but the run answered, before any folder is looked at.
  if (asked what = what_is_asked(arguments); what != asked::run) {
    int answered = answer(what, arguments, way);
    if (answered == 1 && a_person_reads_output())
      print_output_line(after_failure_line(way, run_end::failure, 0, error_goes_with_output()));
    wait_for_enter_if_console_is_own();
    return answered;
  }
  int status = 0;
  progress seen;
  // What the report says, when a person reads it.
  seen.person = a_person_reads_output();
  seen.summary.errors_shown = error_goes_with_output();
  saves_folders where;
  try {
    status = work_on_every_folder(way, where, seen);
  } catch (...) {
    seen.cause = say_what_ended_the_run(way);
    status = 1;
  }
  if (seen.person && status == 1)
    print_output_line(after_failure_line(way, seen.cause, seen.handled, seen.summary.errors_shown));
  if (seen.person && status != 1)
    for (const native_string& line : closing_lines(way, seen.summary)) print_output_line(line);
  wait_for_enter_if_console_is_own();
  return status;
}
