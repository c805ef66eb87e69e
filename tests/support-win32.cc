// Running the program, and telling the test's rights, on Windows.

#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>

#include "test_support.h"

namespace {

bool same_name(std::wstring_view entry, const std::string& name) {
  if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::towupper(entry[i]) != std::towupper(static_cast<wchar_t>(name[i]))) return false;
  return true;
}

HANDLE inheritable(const fs::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

namespace {

// The folder of the test program, where the programs are built beside it.
fs::path build_folder() {
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length < self.size()) {
      self.resize(length);
      break;
    }
    self.resize(self.size() * 2);
  }
  return fs::path(self).parent_path();
}

}  // namespace

fs::path program_path() { return build_folder() / PROGRAM_FILE_NAME; }

fs::path undo_program_path() { return build_folder() / UNDO_PROGRAM_FILE_NAME; }

fs::path faults_program_path() { return build_folder() / FAULTS_PROGRAM_FILE_NAME; }

fs::path undo_faults_program_path() { return build_folder() / UNDO_FAULTS_PROGRAM_FILE_NAME; }

std::wstring environment_block(const environment_changes& changes) {
  // The test's own, less the changed names, plus their new values.
  std::wstring block;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry; entry += std::wcslen(entry) + 1) {
    bool changed = false;
    for (const auto& [name, value] : changes) changed = changed || same_name(entry, name);
    if (!changed) (block += entry) += L'\0';
  }
  FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : changes)
    if (value) (((block += native(name)) += L'=') += *value) += L'\0';
  block += L'\0';
  return block;
}

program_run run_program(const environment_changes& changes, const fs::path& scratch,
                        const std::vector<std::string>& arguments, const fs::path& program) {
  std::wstring block = environment_block(changes);
  fs::path out = scratch / "stdout.txt", err = scratch / "stderr.txt";
  HANDLE in_handle = inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out_handle = inheritable(out, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err_handle = inheritable(err, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_handle;
  startup.hStdOutput = out_handle;
  startup.hStdError = err_handle;
  std::wstring command = L"\"" + program.native() + L"\"";
  for (const std::string& argument : arguments) command += L" " + native(argument);
  PROCESS_INFORMATION process{};
  bool started = false;
  // Wine now and then fails a start with ERROR_INTERNAL_ERROR; a second try goes through.
  for (int attempt = 0; attempt < 2 && !started; ++attempt) {
    started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                             CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &process);
    if (!started && GetLastError() != ERROR_INTERNAL_ERROR) break;
  }
  DWORD start_error = GetLastError();
  CloseHandle(in_handle);
  CloseHandle(out_handle);
  CloseHandle(err_handle);
  program_run result;
  if (!started) {
    ADD_FAILURE() << "can't start " << program << ": error " << start_error;
    return result;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  result.status = static_cast<int>(status);
  result.out = read_bytes(out);
  result.err = read_bytes(err);
  return result;
}

stand_in start_stand_in(const fs::path& folder, const std::string& name, const std::string&) {
  fs::path copy = folder / native(name);
  fs::create_directories(folder);
  fs::path original = build_folder() / GAME_STAND_IN_FILE_NAME;
  if (!CopyFileW(original.c_str(), copy.c_str(), FALSE)) {
    ADD_FAILURE() << "can't copy the stand-in: error " << GetLastError();
    return {0, 0};
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std::wstring command = L"\"" + copy.native() + L"\"";
  PROCESS_INFORMATION process{};
  bool started = false;
  // Wine now and then fails a start with ERROR_INTERNAL_ERROR; a second try goes through.
  for (int attempt = 0; attempt < 2 && !started; ++attempt) {
    started = CreateProcessW(copy.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &process);
    if (!started && GetLastError() != ERROR_INTERNAL_ERROR) break;
  }
  if (!started) {
    ADD_FAILURE() << "can't start the stand-in: error " << GetLastError();
    return {0, 0};
  }
  CloseHandle(process.hThread);
  return {process.dwProcessId, reinterpret_cast<std::uintptr_t>(process.hProcess)};
}

void stop(const stand_in& running) {
  if (running.id == 0) return;
  HANDLE process = reinterpret_cast<HANDLE>(running.handle);
  TerminateProcess(process, 1);
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
}

bool permissions_apply() {
  // Wine run by root writes read-only files: try one.
  temp_folder temp;
  fs::path probe = temp.path() / "probe";
  write_bytes(probe, "x");
  SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_READONLY);
  HANDLE opened = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  bool apply = opened == INVALID_HANDLE_VALUE;
  if (!apply) CloseHandle(opened);
  SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!apply && std::getenv("STRIP_USER_IDS_STRICT"))
    ADD_FAILURE()
        << "permission cases must run as an unprivileged user where STRIP_USER_IDS_STRICT is set";
  return apply;
}
