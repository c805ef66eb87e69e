// The files that the program keeps beside a save: its backup, the mark of its write, and a run's
// new copy of it; and the sweep of the copies that stopped runs left.
#pragma once

#include <cstddef>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform.h"

// The longest file name that the systems' folders take, in bytes (POSIX) or UTF-16 units.
inline constexpr std::size_t longest_name = 255;

// The paths of a save's files: the save, its backup, the mark of its write, and this run's new
// copy of it.
struct save_files {
  std::filesystem::path save, backup, mark, copy;
};
save_files files_of(const std::filesystem::path& save);

// The backup of `save`: its path with ".bak" appended.
std::filesystem::path backup_path_of(const std::filesystem::path& save);

// The mark beside `save` that says its original is in its backup while the save is written:
// `save` + ".strip-user-ids.bak.bak". Like every file of the program's own, its name before the
// last ".bak" ends in ".bak", so that it is never a save nor the backup of one; a name too long
// for the folder is shortened, with a hash of the save's name right before ".bak.bak", where no
// unshortened name has one.
std::filesystem::path mark_path_of(const std::filesystem::path& save);

// The name that 1.2.0 gave the mark of `save` where it shortened it, the hash before
// ".strip-user-ids" (a name that a save with that start and hash as its whole name gets as its
// own mark), and in `owner` that save's path; empty where 1.2.0 didn't shorten it.
std::filesystem::path older_mark_path_of(const std::filesystem::path& save,
                                         std::filesystem::path& owner);

// Whether `name` has the form of a copy that a run left unfinished, for some save:
// `<save>.strip-user-ids-<digits>.bak.bak`, shortened or not, as this version or 1.2.0 did.
bool is_unfinished_copy(const native_string& name);

// Whether `leftover` is the name that a run with some process id gives its new copy of `save`.
bool is_copy_of(const std::filesystem::path& leftover, const std::filesystem::path& save);

// A file of the program's own that a run could not remove, and why.
struct leftover_kept {
  std::filesystem::path path;
  std::error_code error;
};

// Removes the unfinished copies of `save` among `leftovers`, while the caller holds the save: no
// live run can be making one then. Adds those that can't be removed to `kept`.
void remove_copies_of(const std::filesystem::path& save,
                      const std::vector<std::filesystem::path>& leftovers,
                      std::vector<leftover_kept>& kept);
