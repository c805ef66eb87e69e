// The points at which the shim preloaded into the program (fault_shim.cc) fails a call or holds
// the run, by the names that the tests pass it: a step of the rewrite as messages name it (its
// operation), "back up", or a call within one, "back up.flush"; and "lock", the run's lock on its
// saves folder. On Windows the test builds of
// the programs fail the same points through their seam (fault_seam.h), and some points are that
// seam's alone. Shared by the shim, the seam and the tests, and by none of them with the program
// as it ships.
#pragma once

#include <string>
#include <string_view>

#include "vocabulary.h"

enum class fault_point {
  open_for_writing,       // the save's open: EACCES
  copy_file,              // the copy's first write: ENOSPC; a hold stops midway through it
  copy_file_flush,        // the copy's flush: EIO
  copy_file_refused,      // the system's own copy refuses (EPERM) at its first call
  copy_file_nothing,      // the system's own copy copies nothing at its first call
  copy_file_absent,       // the system's own copy answers ENOENT at its first call, as CIFS
  copy_file_permissions,  // the copy's change of permissions, as where there are none: ENOSYS
  copy_file_attributes,   // the copy's change of permissions or attributes: EIO, access denied
  replace_backup,         // the rename of the copy over the backup: EIO
  replace_backup_plain,   // Windows: the rename with POSIX semantics, as where there is none
  replace_backup_posix,   // Windows: the rename with POSIX semantics made, as Windows 10 makes it
  replace_backup_posix_denied,  // Windows: the rename with POSIX semantics refused: access denied
  replace_backup_mark,          // the creation of the mark: ENOSPC
  replace_backup_flush_folder,  // the folder's flush: EIO; on Windows the renamed backup's flush
  replace_backup_flush_mark,    // Windows: the mark's flush
  read,                         // the read of the save: EIO
  read_backup,                  // a read of the backup: EIO
  read_backup_locked,           // Windows: a read of the backup, another program's lock in the way
  write,                        // a hold only: midway through the save's first write
  write_truncate,               // the save's emptying: EIO
  write_middle,                 // the first write goes half through, the next fails: ENOSPC
  write_final,                  // the write of the save's last piece: EIO
  write_flush,                  // the save's flush: EIO
  write_close,                  // the save's close: EIO
  write_closed,                 // a hold only: right after the save is closed
  lock,                         // the lock on the saves folder, as on a network file system: ENOLCK
  lock_nfs,           // every lock on a descriptor open for reading only, as on NFS: EBADF
  lock_other_user,    // Windows: the lock, another user's run holding it: access denied
  write_lease_wait,   // the system's wait for a lease's holder, read as 1 s (Linux)
  write_remove_mark,  // Windows: the mark's removal once the save is written: a device error
  remove,             // Windows: the open of a stopped run's copy to remove it: access denied
  remove_delete,      // Windows: the removal of that copy, once open: a device error
};

struct fault_point_name {
  fault_point point;
  operation step;         // the step (rewrite.h), or the run's lock, as messages name it
  std::string_view call;  // empty for the step as a whole
};

inline constexpr fault_point_name fault_point_names[] = {
    {fault_point::open_for_writing, operation::open_for_writing, ""},
    {fault_point::copy_file, operation::copy_file, ""},
    {fault_point::copy_file_flush, operation::copy_file, "flush"},
    {fault_point::copy_file_refused, operation::copy_file, "refused"},
    {fault_point::copy_file_nothing, operation::copy_file, "nothing"},
    {fault_point::copy_file_absent, operation::copy_file, "absent"},
    {fault_point::copy_file_permissions, operation::copy_file, "permissions"},
    {fault_point::copy_file_attributes, operation::copy_file, "attributes"},
    {fault_point::replace_backup, operation::replace_backup, ""},
    {fault_point::replace_backup_plain, operation::replace_backup, "plain"},
    {fault_point::replace_backup_posix, operation::replace_backup, "posix"},
    {fault_point::replace_backup_posix_denied, operation::replace_backup, "posix_denied"},
    {fault_point::replace_backup_mark, operation::replace_backup, "mark"},
    {fault_point::replace_backup_flush_folder, operation::replace_backup, "flush_folder"},
    {fault_point::replace_backup_flush_mark, operation::replace_backup, "flush_mark"},
    {fault_point::read, operation::read, ""},
    {fault_point::read_backup, operation::read, "backup"},
    {fault_point::read_backup_locked, operation::read, "backup_locked"},
    {fault_point::write, operation::write, ""},
    {fault_point::write_truncate, operation::write, "truncate"},
    {fault_point::write_middle, operation::write, "middle"},
    {fault_point::write_final, operation::write, "final"},
    {fault_point::write_flush, operation::write, "flush"},
    {fault_point::write_close, operation::write, "close"},
    {fault_point::write_closed, operation::write, "closed"},
    {fault_point::lock, operation::lock, ""},
    {fault_point::lock_nfs, operation::lock, "nfs"},
    {fault_point::lock_other_user, operation::lock, "other_user"},
    {fault_point::write_lease_wait, operation::write, "lease_wait"},
    {fault_point::write_remove_mark, operation::write, "remove_mark"},
    {fault_point::remove, operation::remove, ""},
    {fault_point::remove_delete, operation::remove, "delete"},
};

// Whether `chosen`, the name that a test passed, names `point`. Allocates nothing: the shim asks
// from within the calls it stands in for.
constexpr bool names(std::string_view chosen, fault_point point) {
  const fault_point_name& name = fault_point_names[static_cast<std::size_t>(point)];
  std::string_view step = text_of(name.step);
  if (name.call.empty()) return chosen == step;
  return chosen.size() == step.size() + 1 + name.call.size() && chosen.starts_with(step) &&
         chosen[step.size()] == '.' && chosen.ends_with(name.call);
}

// The name of `point`: "back up", "back up.flush".
inline std::string name_of(fault_point point) {
  const fault_point_name& name = fault_point_names[static_cast<std::size_t>(point)];
  std::string text(text_of(name.step));
  if (!name.call.empty()) text.append(".").append(name.call);
  return text;
}

static_assert(in_order(fault_point_names, &fault_point_name::point, fault_point::open_for_writing,
                       fault_point::remove_delete));
