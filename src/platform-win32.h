// The part of the Windows walk that links decide, apart so that it can be tested where no link can
// be made.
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
