// The look for the game's processes, timed over as many processes of this user as asked: each
// started and left waiting until the measurement ends.
//
//   game_check [processes] [rounds]   (2000 and 200 unless told)

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "game_process.h"

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    pid_t child = fork();
    if (child == 0) {
      pause();
      _exit(0);
    }
    if (child < 0) {
      std::perror("fork");
      break;
    }
    children.push_back(child);
  }
  std::vector<double> times, cpu_times;
  std::uint64_t found = 0;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    timespec cpu_start, cpu_end;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_start);
    std::error_code error = find_game_process(found);
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_end);
    cpu_times.push_back((cpu_end.tv_sec - cpu_start.tv_sec) * 1e3 +
                        (cpu_end.tv_nsec - cpu_start.tv_nsec) / 1e6);
    if (error) std::fprintf(stderr, "find_game_process: %s\n", error.message().c_str());
  }
  for (pid_t child : children) kill(child, SIGKILL);
  for (pid_t child : children) waitpid(child, nullptr, 0);
  std::sort(times.begin(), times.end());
  std::sort(cpu_times.begin(), cpu_times.end());
  std::printf(
      "%zu processes of this user started; %d rounds: wall median %.2f ms, fastest %.2f "
      "ms, slowest %.2f ms; processor time median %.2f ms; game found: %s\n",
      children.size(), rounds, times[times.size() / 2], times.front(), times.back(),
      cpu_times[cpu_times.size() / 2], found ? "yes" : "no");
}
