// The part of the Windows layer that is apart to be tested: the walk's rule for links, which
// can't be made where no link can be, and the rename of an open file that the test build's seam
// stands in for.
#pragma once

#include <windows.h>

// Where an entry's status (directory or regular file) comes from.
enum class status_source {
  listing,  // the attributes the listing reported
  target,   // the attributes of what the entry leads to, links followed
};

struct entry_rule {
  status_source status;
  bool enter;  // whether the walk descends into the entry
};

// The rule for a listed entry with these attributes and, for a reparse point, this reparse tag. A
// symbolic link or junction to a folder is not entered; other reparse points that carry the
// directory attribute are.
entry_rule rule_for(DWORD attributes, DWORD reparse_tag);

// The rename of an open file, as SetFileInformationByHandle takes it for FileRenameInfo and,
// with flags in place of the first member, for FileRenameInfoEx (Windows 10 and later).
struct rename_information {
  union {
    BOOLEAN replace_if_exists;
    DWORD flags;
  };
  HANDLE root;
  DWORD name_length;  // in bytes
  WCHAR name[1];
};

inline constexpr auto file_rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
inline constexpr DWORD rename_flag_replace_if_exists = 0x1, rename_flag_posix_semantics = 0x2;
