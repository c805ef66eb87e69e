// The run: find every save, then back up and rewrite each in turn; report what was not done.

#include <exception>
#include <map>
#include <new>
#include <optional>
#include <string>

#include "messages.h"
#include "platform.h"
#include "strip_user_ids.h"

namespace fs = std::filesystem;

namespace {

class run_category : public std::error_category {
 public:
  const char* name() const noexcept override { return "strip-user-ids"; }
  std::string message(int reason) const override {
    if (reason < 1 || static_cast<std::size_t>(reason) > std::size(run_error_texts))
      return "unknown reason";
    return text_of(static_cast<run_error>(reason));
  }
};

// A file's identity, whatever path leads to it.
using identity = std::pair<std::uint64_t, std::uint64_t>;

identity identity_of(const file_status& status) { return {status.device, status.index}; }

// What the run knows of the files that its saves' paths and backup paths lead to, by identity:
// the place in the list of each save, and of the save whose backup each backup is.
struct known_files {
  std::map<identity, std::size_t> saves, backups;
  std::vector<std::optional<identity>> backup_of;  // each save's backup, where it has one
};

// Records that the backup of the save at `index` is now what its backup path leads to.
void record_backup(known_files& known, std::size_t index, const fs::path& save) {
  if (const std::optional<identity>& was = known.backup_of[index]) {
    auto entry = known.backups.find(*was);
    if (entry != known.backups.end() && entry->second == index) known.backups.erase(entry);
  }
  file_status found;
  known.backup_of[index].reset();
  if (status_of(backup_path_of(save), found)) return;
  known.backup_of[index] = identity_of(found);
  known.backups.emplace(identity_of(found), index);
}

// Whether making the backup of the save at `index`, whose own status is `own` when it could be
// taken, would replace another file of the run's: the save itself, another save, or another save's
// backup (a name that the file system folds onto it, a short name, a link).
std::optional<left_as_it_was> check_backup_path(std::size_t index,
                                                const std::optional<file_status>& own,
                                                const std::vector<fs::path>& list,
                                                const known_files& known) {
  file_status found;
  if (status_of(backup_path_of(list[index]), found)) return std::nullopt;
  if (own && same_file(*own, found))
    return left_as_it_was{operation::back_up, run_error::backup_is_the_save, {}};
  auto save = known.saves.find(identity_of(found));
  if (save != known.saves.end())
    return left_as_it_was{operation::back_up, run_error::backup_is_other_save, list[save->second],
                          other_file::other_save};
  auto backup = known.backups.find(identity_of(found));
  if (backup != known.backups.end() && backup->second != index)
    return left_as_it_was{operation::back_up, run_error::backup_is_other_backup,
                          list[backup->second], other_file::other_save};
  return std::nullopt;
}

// Backs up and rewrites the save at `index`, whose own status is `own` when it could be taken,
// unless its backup path would replace another file of the run's; keeps `known` up to date.
save_outcome handle_save(std::size_t index, const std::optional<file_status>& own,
                         const std::vector<fs::path>& list, known_files& known) {
  if (std::optional<left_as_it_was> refused = check_backup_path(index, own, list, known))
    return *refused;
  save_outcome outcome = strip_user_id(list[index]);
  record_backup(known, index, list[index]);
  return outcome;
}

}  // namespace

run_failure::run_failure(operation op, std::error_code error, fs::path file)
    : std::runtime_error(std::string(text_of(op))),
      operation_(op),
      error_(error),
      file_(std::move(file)) {}

run_failure::run_failure(operation op, std::error_code error, fs::path file, fs::path save,
                         fs::path backup, original_in original)
    : std::runtime_error(std::string(text_of(op))),
      operation_(op),
      error_(error),
      file_(std::move(file)),
      save_(std::move(save)),
      backup_(std::move(backup)),
      original_(original) {}

std::error_code make_error_code(run_error reason) {
  static const run_category category;
  return {static_cast<int>(reason), category};
}

int run() {
  int status = 0;
  try {
    fs::path saves = saves_directory();
    std::error_code error;
    bool opened = false;
    file lock = lock_folder(saves, error, opened);
    if (error == std::errc::device_or_resource_busy)
      throw run_failure(operation::lock, run_error::another_run, saves);
    if (error && !opened) throw run_failure(operation::list_saves, error, saves);
    if (error) throw run_failure(operation::lock, error, saves);
    std::vector<fs::path> list = find_save_files(saves);
    for (const leftover_kept& leftover : remove_unfinished_copies(saves)) {
      print_line(describe(leftover));
      status = 2;
    }
    std::vector<std::optional<file_status>> statuses(list.size());
    std::vector<bool> listed_before(list.size());
    known_files known;
    known.backup_of.resize(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      file_status own;
      if (status_of(list[i], own)) continue;
      statuses[i] = own;
      // A file listed under two paths (a folder linked twice) is handled once, under the first.
      listed_before[i] = !known.saves.emplace(identity_of(own), i).second;
    }
    for (std::size_t i = 0; i < list.size(); ++i)
      if (!listed_before[i]) record_backup(known, i, list[i]);
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (listed_before[i]) continue;
      save_outcome outcome = handle_save(i, statuses[i], list, known);
      if (const left_as_it_was* left = std::get_if<left_as_it_was>(&outcome)) {
        print_line(describe(list[i], *left));
        status = 2;
      }
    }
  } catch (const run_failure& failure) {
    print_line(describe(failure));
    status = 1;
  } catch (const std::bad_alloc&) {
    print_line(message("out of memory"));
    status = 1;
  } catch (const std::exception& failure) {
    print_line(message(failure.what()));
    status = 1;
  } catch (...) {
    print_line(message("unexpected failure"));
    status = 1;
  }
  if (status != 0) wait_if_console_is_own();
  return status;
}
