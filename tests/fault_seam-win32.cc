// The test build's seam (fault_seam.h): the roles of the open files, the one call that fails, and
// the one point where the run waits. Each stand-in makes the system's call itself, or not, as the
// failure it stands for would.

#define FAULT_SEAM_ITSELF
#include "fault_seam.h"
#include "platform-win32.h"

#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace {

// What an open file is to the save being handled: the save (opened for reading and writing), the
// run's new copy of it, that copy once renamed to the backup's path, the mark, a backup opened to
// be read, and a stopped run's copy opened to be removed.
enum role { none, save, copy, renamed, mark, backup, leftover };

const char* const role_names[] = {"none", "save", "copy", "renamed", "mark", "backup", "leftover"};

std::map<HANDLE, role>& roles() {
  static std::map<HANDLE, role> open;
  return open;
}

role role_of(HANDLE f) {
  auto found = roles().find(f);
  return found == roles().end() ? none : found->second;
}

const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool chosen(fault_point point) {
  static const char* name = setting("STRIP_USER_IDS_FAULT");
  return names(name, point);
}

bool fired = false;

// Whether the fault is at `point` and has not fired yet; marks it fired.
bool fire(fault_point point) {
  if (fired || !chosen(point)) return false;
  fired = true;
  return true;
}

// Holds the run at `point` the first time it comes, when STRIP_USER_IDS_HOLD names it: as the
// shim does, creates <STRIP_USER_IDS_HOLD_FILE>.waiting, then waits until STRIP_USER_IDS_HOLD_FILE
// exists, while the test acts. A release file that says "end" ends the process there, as a kill
// does: nothing of the program runs after it.
void hold(fault_point point) {
  static const char* chosen_hold = setting("STRIP_USER_IDS_HOLD");
  static bool held = false;
  if (held || !names(chosen_hold, point)) return;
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
  HANDLE said = CreateFileW(release, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  char word[4] = {};
  DWORD read = 0;
  if (said != INVALID_HANDLE_VALUE) {
    ReadFile(said, word, sizeof word, &read, nullptr);
    CloseHandle(said);
  }
  if (std::string_view(word, read).starts_with("end")) TerminateProcess(GetCurrentProcess(), 137);
}

// A failed call's answer: `error` as the system's last error.
BOOL failing(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The trace's path, read wide: the test's temporary folder may have any name.
std::wstring trace_path() {
  wchar_t path[32768];
  DWORD length = GetEnvironmentVariableW(L"STRIP_USER_IDS_TRACE", path, 32768);
  return length < 32768 ? std::wstring(path, length) : std::wstring();
}

void trace(const char* call, role r) {
  static const std::wstring path = trace_path();
  if (r == none || path.empty()) return;
  static HANDLE out =
      CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::string line = std::string(call) + " " + role_names[r] + "\n";
  DWORD written = 0;
  // Kept as the system's last error: the program reads it after the call traced.
  DWORD error = GetLastError();
  WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  SetLastError(error);
}

bool ends_with(std::wstring_view text, std::wstring_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

role role_of(std::wstring_view path, DWORD access, DWORD disposition) {
  bool marks = ends_with(path, L".strip-user-ids.bak.bak");
  if (disposition == CREATE_NEW) return marks ? mark : copy;
  if (disposition != OPEN_EXISTING) return none;
  if (access == (GENERIC_READ | GENERIC_WRITE)) return save;
  if (access == (DELETE | FILE_READ_ATTRIBUTES) && ends_with(path, L".bak.bak") &&
      path.find(L".strip-user-ids-") != std::wstring_view::npos)
    return leftover;
  // A mark read for the identity it records.
  if (access == GENERIC_READ && marks) return mark;
  if (access == GENERIC_READ && ends_with(path, L".bak")) return backup;
  return none;
}

// The rename with POSIX semantics that Windows 10 makes, where the system has none: the same
// rename, replacing the target, by the class that it takes. Only a target that another program
// holds open with delete sharing tells them apart, which no fault row has.
BOOL rename_as_posix(HANDLE f, LPVOID information, DWORD size) {
  std::string plain(static_cast<const char*>(information), size);
  auto* asked = reinterpret_cast<rename_information*>(plain.data());
  bool replace = asked->flags & rename_flag_replace_if_exists;
  asked->flags = 0;
  asked->replace_if_exists = replace;
  return SetFileInformationByHandle(f, FileRenameInfo, plain.data(), size);
}

}  // namespace

HANDLE WINAPI seam_CreateFileW(LPCWSTR path, DWORD access, DWORD share,
                               LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                               HANDLE model) {
  role r = role_of(path, access, disposition);
  bool made = disposition == CREATE_NEW;
  if (r == save) hold(fault_point::open_for_writing);
  if (r == mark && made) hold(fault_point::replace_backup_mark);
  // A refused open, or a full disk, creates nothing.
  if (r == save && fire(fault_point::open_for_writing)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (r == mark && made && fire(fault_point::replace_backup_mark)) {
    SetLastError(ERROR_DISK_FULL);
    return INVALID_HANDLE_VALUE;
  }
  if (r == leftover && fire(fault_point::remove)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE opened = CreateFileW(path, access, share, security, disposition, flags, model);
  if (opened == INVALID_HANDLE_VALUE) return opened;
  roles()[opened] = r;
  trace("open", r);
  return opened;
}

BOOL WINAPI seam_ReadFile(HANDLE f, LPVOID buffer, DWORD count, LPDWORD read,
                          LPOVERLAPPED overlapped) {
  role r = role_of(f);
  if (r == save && fire(fault_point::read)) return failing(ERROR_IO_DEVICE);
  if (r == backup && fire(fault_point::read_backup)) return failing(ERROR_IO_DEVICE);
  if (r == backup && fire(fault_point::read_backup_locked)) return failing(ERROR_LOCK_VIOLATION);
  return ReadFile(f, buffer, count, read, overlapped);
}

BOOL WINAPI seam_WriteFile(HANDLE f, LPCVOID data, DWORD count, LPDWORD written,
                           LPOVERLAPPED overlapped) {
  role r = role_of(f);
  trace("write", r);
  // A full disk writes nothing; a device that fails, nothing that counts.
  if (r == copy && fire(fault_point::copy_file)) return failing(ERROR_DISK_FULL);
  constexpr std::string_view end = "</SaveGame>";
  std::string_view piece(static_cast<const char*>(data), count);
  // The last piece of the tests' saves: what is still buffered when the content ends.
  if (r == save && piece.ends_with(end) && fire(fault_point::write_final))
    return failing(ERROR_IO_DEVICE);
  if (r == save && chosen(fault_point::write_middle) && !fired) {
    // The first write goes half through, the next one fails: the save is left cut short.
    static int writes = 0;
    if (writes++ == 0)
      return WriteFile(f, data, count > 1 ? count / 2 : count, written, overlapped);
    fired = true;
    return failing(ERROR_DISK_FULL);
  }
  BOOL done = WriteFile(f, data, count, written, overlapped);
  // Held after the copy's first piece: the new backup holds part of the save.
  if (done && r == copy) hold(fault_point::copy_file);
  return done;
}

BOOL WINAPI seam_FlushFileBuffers(HANDLE f) {
  role r = role_of(f);
  trace("flush", r);
  // The flush is made, and fails on the way to the disk.
  BOOL flushed = FlushFileBuffers(f);
  if (r == copy && fire(fault_point::copy_file_flush)) return failing(ERROR_IO_DEVICE);
  if (r == renamed && fire(fault_point::replace_backup_flush_folder))
    return failing(ERROR_IO_DEVICE);
  if (r == mark && fire(fault_point::replace_backup_flush_mark)) return failing(ERROR_IO_DEVICE);
  if (r == save && fire(fault_point::write_flush)) return failing(ERROR_IO_DEVICE);
  // Held once the save is written anew and flushed, its mark still there.
  if (flushed && r == save) hold(fault_point::write_flush);
  return flushed;
}

BOOL WINAPI seam_SetEndOfFile(HANDLE f) {
  role r = role_of(f);
  trace("truncate", r);
  if (r == save && fire(fault_point::write_truncate)) return failing(ERROR_IO_DEVICE);
  return SetEndOfFile(f);
}

BOOL WINAPI seam_SetFileInformationByHandle(HANDLE f, FILE_INFO_BY_HANDLE_CLASS kind,
                                            LPVOID information, DWORD size) {
  role r = role_of(f);
  if (r == copy && kind == FileBasicInfo && fire(fault_point::copy_file_attributes))
    return failing(ERROR_ACCESS_DENIED);
  if (kind == FileDispositionInfo) {
    trace("delete", r);
    if ((r == mark && fire(fault_point::write_remove_mark)) ||
        (r == leftover && fire(fault_point::remove_delete)))
      return failing(ERROR_IO_DEVICE);
  }
  if ((r != copy && r != renamed) || (kind != FileRenameInfo && kind != file_rename_info_ex))
    return SetFileInformationByHandle(f, kind, information, size);
  bool posix = kind == file_rename_info_ex;
  // Held right before the copy's rename over the backup path, after the last look at the save.
  if (r == copy) hold(fault_point::replace_backup);
  trace(posix ? "rename_posix" : "rename", r);
  BOOL done = FALSE;
  if (fire(fault_point::replace_backup))
    done = failing(ERROR_IO_DEVICE);
  else if (posix && fire(fault_point::replace_backup_plain))
    done = failing(ERROR_INVALID_PARAMETER);
  else if (posix && fire(fault_point::replace_backup_posix_denied))
    done = failing(ERROR_ACCESS_DENIED);
  else if (posix && fire(fault_point::replace_backup_posix))
    done = rename_as_posix(f, information, size);
  else
    done = SetFileInformationByHandle(f, kind, information, size);
  if (done) roles()[f] = renamed;
  return done;
}

BOOL WINAPI seam_CloseHandle(HANDLE f) {
  role r = role_of(f);
  roles().erase(f);
  trace("close", r);
  // The handle is closed, whatever the close says.
  BOOL closed = CloseHandle(f);
  if (closed && r == save && fire(fault_point::write_close)) return failing(ERROR_IO_DEVICE);
  return closed;
}

HANDLE WINAPI seam_CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCWSTR name) {
  // A name that another kind of object has (an event, say) is refused; one that another user's
  // mutex has is not this user's to open.
  if (fire(fault_point::lock)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (fire(fault_point::lock_other_user)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  HANDLE made = CreateMutexW(security, owned, name);
  if (made) roles()[made] = none;
  return made;
}
