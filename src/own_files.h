// The files that the program keeps beside a save: its backup, the mark of its write, and a run's
// new copy of it; and the sweep of the copies that stopped runs left.
#pragma once

#include <cassert>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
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

// A mark holds the identity of the save it was made for (platform.h), so that a later run tells
// the save from a file that took its path since: "strip-user-ids mark", the identity's kind, its
// number and what tells a reused number apart, 16 hex digits a half, and the FNV-1a hash of all
// of that, each on a line of its own: mark_size bytes in all. A mark of fewer bytes, or one whose
// hash fails, is what a run that stopped, or a power cut, left of one, or a mark of a version
// before this one, which made them empty: a mark all the same, of a save whose identity is not
// known.
inline constexpr std::size_t mark_size = 97;

// The bytes of the mark of the save whose identity is `identity`; none where it is unknown.
std::string mark_text(const file_identity& identity);

// What is at `path`, the mark of a save: nothing, a mark, or a file of another's; for a mark, the
// identity that it records, unknown where it holds none that is whole. Fails as mark_state_of
// does; a mark whose bytes can't be read records an unknown identity.
[[nodiscard]] std::error_code read_mark(const std::filesystem::path& path, mark_state& state,
                                        file_identity& recorded);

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

// A run's new copy of a save, created beside it and held, in the manner of a temporary file that
// is committed or discarded: renamed over the backup path (commit), or removed (discard); removed
// too when it is dropped without either. A copy that can't be removed is swept by the next run.
class own_copy {
 public:
  own_copy() = default;
  own_copy(const own_copy&) = delete;
  own_copy& operator=(const own_copy&) = delete;
  // A copy made must be committed or discarded before it is dropped, except while an exception
  // thrown since it was made unwinds past it (a failure's throw is the designed path): debug
  // builds assert it, as LLVM's TempFile does. Every build removes a copy dropped uncommitted;
  // whatever stops that removal here (even a lack of memory for the path on Windows), the next
  // run sweeps it.
  ~own_copy() {
    assert(!held_.is_open() || committed_ || std::uncaught_exceptions() > exceptions_at_create_);
    try {
      discard();
    } catch (...) {
    }
  }

  // Creates the copy at `path` (create_own).
  [[nodiscard]] std::error_code create(const std::filesystem::path& path);
  const file& held() const { return held_; }
  // Renames the copy over `to` (replace_file): from then on it is the file at `to`, held until
  // close() or its drop, and never removed. On failure it is still the copy.
  [[nodiscard]] std::error_code commit(const std::filesystem::path& to);
  // Removes the copy, unless it was committed, and closes it.
  void discard();
  void close() { held_ = file(); }

 private:
  std::filesystem::path path_;
  file held_;
  bool committed_ = false;
  int exceptions_at_create_ = 0;  // std::uncaught_exceptions() when create() was called
};

// A save's mark (rewrite.h): made by this run and held, or found there, an earlier run's. It is
// removed only after the save's rewrite is flushed (remove), or taken back where this run made it
// and nothing was written yet; dropped otherwise, it stays, and the next run finishes the save
// from it.
class own_mark {
 public:
  own_mark() = default;
  // The mark at `found` that an earlier run made, there now.
  explicit own_mark(std::filesystem::path found) : path_(std::move(found)) {}
  own_mark(const own_mark&) = delete;
  own_mark& operator=(const own_mark&) = delete;

  // Makes the mark at `path` (create_own).
  [[nodiscard]] std::error_code make(const std::filesystem::path& path);
  bool made() const { return held_.is_open(); }
  const file& held() const { return held_; }
  // After the rewrite was flushed: removes the mark, made or found.
  [[nodiscard]] std::error_code remove();
  // Before anything was written: removes the mark that this run made, whose removal can't harm,
  // since the save is as it was; a found mark stays with what it marks.
  void take_back();
  // Closes the mark where it stays, before the save is let go.
  void keep() { held_ = file(); }

 private:
  std::filesystem::path path_;
  file held_;
};
