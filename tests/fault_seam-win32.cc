// The test build's seam (fault_seam.h): the roles of the open files, the one call that fails, and
// the one point where the run waits.

#include "fault_seam.h"

#include <cstdlib>
#include <map>
#include <string>

namespace {

std::map<HANDLE, seam_role>& roles() {
  static std::map<HANDLE, seam_role> open;
  return open;
}

seam_role role_of(HANDLE handle) {
  auto found = roles().find(handle);
  return found == roles().end() ? seam_role::none : found->second;
}

// The file that each point's call is made on, and the error it fails with.
struct seam_fault {
  fault_point point;
  seam_role role;
  DWORD error;
};

constexpr seam_fault seam_faults[] = {
    {fault_point::open, seam_role::none, ERROR_ACCESS_DENIED},
    {fault_point::copy, seam_role::copy, ERROR_DISK_FULL},
    {fault_point::copy_flush, seam_role::copy, ERROR_IO_DEVICE},
    {fault_point::rename, seam_role::none, ERROR_IO_DEVICE},
    {fault_point::rename_plain, seam_role::none, ERROR_INVALID_PARAMETER},
    {fault_point::rename_mark, seam_role::none, ERROR_DISK_FULL},
    {fault_point::rename_flush_folder, seam_role::none, ERROR_IO_DEVICE},
    {fault_point::read, seam_role::save, ERROR_IO_DEVICE},
    {fault_point::read_backup_locked, seam_role::backup, ERROR_LOCK_VIOLATION},
    {fault_point::write_truncate, seam_role::save, ERROR_IO_DEVICE},
    {fault_point::write_final, seam_role::save, ERROR_IO_DEVICE},
    {fault_point::write_flush, seam_role::save, ERROR_IO_DEVICE},
    {fault_point::write_close, seam_role::save, ERROR_IO_DEVICE},
};

bool is_mark(std::wstring_view path) {
  std::wstring_view end = L".strip-user-ids.bak.bak";
  return path.size() >= end.size() && path.substr(path.size() - end.size()) == end;
}

}  // namespace

void seam_opened(HANDLE handle, seam_role role, std::wstring_view path) {
  if (handle == INVALID_HANDLE_VALUE) return;
  if (role == seam_role::copy && is_mark(path)) role = seam_role::mark;
  roles()[handle] = role;
}

bool seam_fails(fault_point point, HANDLE handle, std::string_view data) {
  static const char* chosen = std::getenv("STRIP_USER_IDS_FAULT");
  static bool fired = false;
  if (fired || !chosen || !names(chosen, point)) return false;
  for (const seam_fault& fault : seam_faults) {
    if (fault.point != point) continue;
    if (fault.role != seam_role::none && role_of(handle) != fault.role) return false;
    // The last piece of the tests' saves: what is still buffered when the content ends.
    if (point == fault_point::write_final && !data.ends_with("</SaveGame>")) return false;
    fired = true;
    SetLastError(fault.error);
    return true;
  }
  return false;
}

bool seam_fails_to_create(std::wstring_view path) {
  return is_mark(path) && seam_fails(fault_point::rename_mark);
}

void seam_closed(HANDLE handle) { roles().erase(handle); }

void seam_holds(fault_point point, HANDLE handle) {
  static const char* chosen = std::getenv("STRIP_USER_IDS_HOLD");
  static bool held = false;
  if (held || !chosen || !names(chosen, point)) return;
  if (point == fault_point::copy && role_of(handle) != seam_role::copy) return;
  held = true;
  const wchar_t* release = _wgetenv(L"STRIP_USER_IDS_HOLD_FILE");
  if (!release) return;
  std::wstring waiting = std::wstring(release) + L".waiting";
  CloseHandle(CreateFileW(waiting.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  for (int waited = 0; GetFileAttributesW(release) == INVALID_FILE_ATTRIBUTES; ++waited) {
    if (waited > 60'000) ExitProcess(97);  // a minute: the test has gone
    Sleep(1);
  }
}
