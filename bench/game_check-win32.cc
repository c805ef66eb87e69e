// The look for the game's processes on Windows (under Wine here), timed over as many processes of
// this user as asked: copies of this program, each started waiting, ended when the measurement
// ends.
//
//   game_check [processes] [rounds]   (200 and 200 unless told)

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game_process.h"

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && std::wstring(argv[1]) == L"wait") {
    Sleep(INFINITE);
    return 0;
  }
  int count = argc > 1 ? _wtoi(argv[1]) : 200;
  int rounds = argc > 2 ? _wtoi(argv[2]) : 200;
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::vector<HANDLE> children;
  for (int i = 0; i < count; ++i) {
    std::wstring command = L"\"" + std::wstring(self) + L"\" wait";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
      std::fprintf(stderr, "CreateProcessW: error %lu\n", GetLastError());
      break;
    }
    CloseHandle(process.hThread);
    children.push_back(process.hProcess);
  }
  // Under Wine a process goes on starting after CreateProcessW returns: the rounds begin once
  // the children have settled.
  if (!children.empty()) Sleep(10'000);
  std::vector<double> times;
  std::uint64_t found = 0;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    std::error_code error = find_game_process(found);
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    if (error) std::fprintf(stderr, "find_game_process: %s\n", error.message().c_str());
  }
  for (HANDLE child : children) TerminateProcess(child, 0);
  for (HANDLE child : children) {
    WaitForSingleObject(child, INFINITE);
    CloseHandle(child);
  }
  std::sort(times.begin(), times.end());
  std::printf(
      "%zu processes of this user started; %d rounds: wall median %.2f ms, fastest %.2f "
      "ms, slowest %.2f ms; game found: %s\n",
      children.size(), rounds, times[times.size() / 2], times.front(), times.back(),
      found ? "yes" : "no");
  return 0;
}
