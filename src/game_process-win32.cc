// The game's processes on Windows, through a snapshot of the process list (Toolhelp32).

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <memory>
#include <string>

#include "game_process.h"

namespace {

std::error_code last_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

// A handle closed when it goes.
struct handle_closer {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using handle_ptr = std::unique_ptr<void, handle_closer>;

// The user that the token of `process` says it runs as, into `user`; false when it can't be read
// (a process of another user, or of the system, that this one may not open).
bool user_of(HANDLE process, std::unique_ptr<char[]>& user) {
  HANDLE opened;
  if (!OpenProcessToken(process, TOKEN_QUERY, &opened)) return false;
  handle_ptr token(opened);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return false;
  user.reset(new char[size]);
  return GetTokenInformation(token.get(), TokenUser, user.get(), size, &size) != 0;
}

PSID sid_of(const std::unique_ptr<char[]>& user) {
  return reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid;
}

// The executable's name in ASCII, or empty when it holds anything else (no game's name does).
std::string ascii_name(const wchar_t* name) {
  std::string text;
  for (; *name; ++name) {
    if (*name > 0x7f) return {};
    text += static_cast<char>(*name);
  }
  return text;
}

}  // namespace

std::error_code find_game_process(std::uint64_t& id) {
  id = 0;
  std::unique_ptr<char[]> self;
  if (!user_of(GetCurrentProcess(), self)) return last_error();
  handle_ptr snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (snapshot.get() == INVALID_HANDLE_VALUE) {
    snapshot.release();
    return last_error();
  }
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  if (!Process32FirstW(snapshot.get(), &entry))
    return GetLastError() == ERROR_NO_MORE_FILES ? std::error_code() : last_error();
  do {
    if (entry.th32ProcessID == GetCurrentProcessId() ||
        !is_game_executable(ascii_name(entry.szExeFile)))
      continue;
    // A process that ended meanwhile, or that this user may not look at, is not this user's game.
    handle_ptr process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    std::unique_ptr<char[]> user;
    if (!process || !user_of(process.get(), user) || !EqualSid(sid_of(user), sid_of(self)))
      continue;
    id = entry.th32ProcessID;
    return {};
  } while (Process32NextW(snapshot.get(), &entry));
  return GetLastError() == ERROR_NO_MORE_FILES ? std::error_code() : last_error();
}
