// The seam that the test build of the Windows program (strip-user-ids-faults.exe) has where the
// POSIX program takes a preloaded shim (fault_shim.cc): the platform layer tells it each file it
// opens, with its role, and asks it before each call at a fault point whether that call is to
// fail, and at a point where a test holds the run whether to wait there.
// STRIP_USER_IDS_FAULT=<point> (fault_shim.h) makes the call at that point fail once, with the
// error that the system or the disk would give. The program as it ships has none of this.
#pragma once

#include <windows.h>

#include <string_view>

#include "fault_shim.h"

// What an open file is to the save being handled.
enum class seam_role { none, save, copy, mark, backup };

// Records that `handle` was opened as `role`; for a file that create_own made, the role follows
// from its name at `path` (the mark, or the copy).
void seam_opened(HANDLE handle, seam_role role, std::wstring_view path = {});

// Whether the call at `point`, on `handle` where it is on a file, with `data` where it writes,
// is to fail now; when it is, the system's last error is set to what that failure gives.
bool seam_fails(fault_point point, HANDLE handle = INVALID_HANDLE_VALUE,
                std::string_view data = {});

// Whether the creation of the file at `path` is to fail now: the mark's, at "rename.mark".
bool seam_fails_to_create(std::wstring_view path);

// Forgets the role of `handle`, closed: the system gives its value to the next file opened.
void seam_closed(HANDLE handle);

// Holds the run at `point`, on `handle` where it is on a file, the first time it comes, when
// STRIP_USER_IDS_HOLD names it: as the shim does, creates <STRIP_USER_IDS_HOLD_FILE>.waiting, then
// waits until STRIP_USER_IDS_HOLD_FILE exists, while the test acts.
void seam_holds(fault_point point, HANDLE handle = INVALID_HANDLE_VALUE);
