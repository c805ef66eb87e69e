// The game's processes on macOS, through libproc.

#include <libproc.h>
#include <sys/proc_info.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "game_process.h"

std::error_code find_game_process(std::uint64_t& id) {
  id = 0;
  // The list can grow between the two calls: room for more than were counted.
  int count = proc_listallpids(nullptr, 0);
  if (count <= 0) return {errno, std::generic_category()};
  std::vector<pid_t> processes(static_cast<std::size_t>(count) + 64);
  count = proc_listallpids(processes.data(), static_cast<int>(processes.size() * sizeof(pid_t)));
  if (count <= 0) return {errno, std::generic_category()};
  const uid_t self = geteuid();
  for (int i = 0; i < count && static_cast<std::size_t>(i) < processes.size(); ++i) {
    pid_t process = processes[static_cast<std::size_t>(i)];
    if (process <= 0 || process == getpid()) continue;
    struct proc_bsdshortinfo info;
    // A process that ended meanwhile, or that can't be read, is not the game.
    if (proc_pidinfo(process, PROC_PIDT_SHORTBSDINFO, 0, &info, sizeof info) != sizeof info ||
        info.pbsi_uid != self)
      continue;
    char path[PROC_PIDPATHINFO_MAXSIZE];
    int length = proc_pidpath(process, path, sizeof path);
    if (length > 0 &&
        is_game_executable(last_component({path, static_cast<std::size_t>(length)}))) {
      id = static_cast<std::uint64_t>(process);
      return {};
    }
  }
  return {};
}
