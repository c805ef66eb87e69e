// The kinds that classify() sorts failures into. Each call in rewrite.cc and run.cc that tells
// failures apart switches over classify() beside the call: leave the save (with which words) and
// go on with the next, or end the run.
//
// Leave this save, status 2, on every platform:
// - at the backup path, something that won't be replaced: a folder (found before anything is
//   copied, or EISDIR from the rename), a read-only file;
// - the folder refuses a new file or a rename (is_refused_by_folder): EACCES, EPERM, EROFS,
//   ENAMETOOLONG; ERROR_ACCESS_DENIED, ERROR_FILENAME_EXCED_RANGE, ERROR_WRITE_PROTECT;
// - another program holds the save or the backup, at any step (is_held_by_other): a lease, a
//   lock, ETXTBSY; ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_USER_MAPPED_FILE.
// A folder's trouble, when the folder is opened to be listed (is_folder_trouble, platform.h),
// leaves that folder and what is in it, and the run goes on with the others:
//   POSIX                                   Windows
//   EACCES, EPERM      refused              ERROR_ACCESS_DENIED
//   ENOENT, ENOTDIR    gone                 ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
//                                           ERROR_DIRECTORY
//   ENOMEDIUM, ENODEV, on a medium, device  ERROR_NOT_READY, ERROR_DEV_NOT_EXIST
//   ENXIO              or share not there
//   ESTALE, EHOSTDOWN  a network share gone ERROR_BAD_NETPATH, ERROR_BAD_NET_NAME
// A farm folder below a saves folder is said and passed over; among the game's places a saves
// folder is said, with its place in the report ("not done"), and a run whose every place is so
// ends with status 1. EIO, ENOMEM and every other failure of a listing end the run.
// End the run, status 1, since the disk may be failing: anything else while the save is read,
// copied, renamed, marked or written (ENOSPC, EIO; ERROR_DISK_FULL, ERROR_IO_DEVICE), and any
// failed flush, after which what was written may not be on the disk.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <system_error>

#include "vocabulary.h"

// What a failure is, as the calls that tell failures apart tell them; classify() gives it.
enum class failure_kind {
  any,         // whatever else: the disk, the system, or one of the program's own reasons
  held,        // std::errc::device_or_resource_busy: another program holds the file
  leased,      // std::errc::operation_would_block: another run's lease on it
  not_a_file,  // a link or a folder where a file was opened, links not followed
  absent,      // nothing at the name
  refused,     // the folder refuses a new name (is_refused_by_folder)
};

// The kind of `code`, one of the std::errc that platform.h says its calls return; any for others.
constexpr failure_kind kind_of(std::errc code) {
  switch (code) {
    case std::errc::device_or_resource_busy:
      return failure_kind::held;
    case std::errc::operation_would_block:
      return failure_kind::leased;
    case std::errc::too_many_symbolic_link_levels:
    case std::errc::is_a_directory:
      return failure_kind::not_a_file;
    case std::errc::no_such_file_or_directory:
      return failure_kind::absent;
    default:
      return failure_kind::any;
  }
}

failure_kind classify(std::error_code error);

// Whether each failure in `documented`, as a platform call lists them, is of one of the kinds in
// `handled`, and of a kind of its own: the compile-time check, in one line, beside a switch over
// classify() that tells those kinds apart.
template <std::size_t count>
constexpr bool handles_each(const std::errc (&documented)[count],
                            std::initializer_list<failure_kind> handled) {
  for (std::errc code : documented)
    if (kind_of(code) == failure_kind::any ||
        std::find(handled.begin(), handled.end(), kind_of(code)) == handled.end())
      return false;
  return true;
}
