// What the fault tables of both platforms share (fault_injection_test.cc with the preloaded shim,
// win32_fault_test.cc with the Windows seam): the save they fail on, and the shape of a row.
#pragma once

#include <ostream>
#include <string>

#include "fault_shim.h"

// A save large enough to be written in several pieces, ending in "</SaveGame>", where the
// write.final point fails.
inline std::string original_save() {
  std::string text = "\xef\xbb\xbf<SaveGame><userID>76561198000000001</userID>";
  while (text.size() < 300'000) text += "<Item><name>Parsnip</name><stack>5</stack></Item>";
  return text + "<userID>76561198000000002</userID></SaveGame>";
}

// The file that holds the save's original once the run has stopped.
enum class holder { save, backup };

// One failure and what it must leave.
struct fault_case {
  fault_point point;  // the step, or the call within it, that fails
  int status;
  std::string message;  // the start of the message; the path that holds the original follows
  holder original_in;
  bool backup_replaced;  // whether the older backup was replaced by the original by then
  bool marked;           // whether the save's mark says that its write had begun
};

inline std::string row_name(const fault_case& c) { return name_of(c.point); }
inline void PrintTo(const fault_case& c, std::ostream* out) { *out << row_name(c); }
