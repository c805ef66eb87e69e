// The game's processes on Linux, through /proc.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "game_process.h"

namespace {

// The process id that the /proc entry `name` is, or 0 when it is none (self, sys, ...).
std::uint64_t process_of(const char* name) {
  std::uint64_t id = 0;
  for (const char* c = name; *c; ++c) {
    if (*c < '0' || *c > '9') return 0;
    id = id * 10 + static_cast<std::uint64_t>(*c - '0');
  }
  return id;
}

// The path of `process`'s file `name` below /proc, in `path`.
const char* below(char (&path)[64], std::uint64_t process, const char* name) {
  std::snprintf(path, sizeof path, "%llu/%s", static_cast<unsigned long long>(process), name);
  return path;
}

// Reads the start of `process`'s /proc file `name` into `buffer`: empty when it can't be read.
std::string_view read_start(int proc, std::uint64_t process, const char* name,
                            char (&buffer)[4096]) {
  char path[64];
  int fd = openat(proc, below(path, process, name), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  ssize_t got;
  do got = read(fd, buffer, sizeof buffer);
  while (got < 0 && errno == EINTR);
  close(fd);
  return got > 0 ? std::string_view(buffer, static_cast<std::size_t>(got)) : std::string_view();
}

// The longest name that the system keeps of a process (comm), and what a longer one becomes.
constexpr std::size_t kept_name = 15;

// Whether the process's kept name, `comm`, may be the game's: the start of one of its names, as
// the system keeps it, which Wine sets too for the Windows program it runs; or Wine's own, before
// it has.
bool may_be_the_game(std::string_view comm) {
  if (!comm.empty() && comm.back() == '\n') comm.remove_suffix(1);
  if (comm.substr(0, 4) == "wine") return true;
  for (std::string_view name : game_executable_names)
    if (comm == name.substr(0, kept_name)) return true;
  return false;
}

// Whether `process` (its folder below `proc`) runs the game as `user`: by its executable's name,
// or, where that is Wine's, by the first word of its command line, which Wine sets to the Windows
// program's path. A process that ended meanwhile, or that can't be read, is not the game. Most
// processes cost the one read of their executable's link: an open, a read and a close of a file
// cost twice as much.
bool runs_the_game(int proc, std::uint64_t process, uid_t user) {
  char path[64], buffer[4096];
  ssize_t length = readlinkat(proc, below(path, process, "exe"), buffer, sizeof buffer);
  std::string_view program;
  if (length < 0) {
    // Ended, or a kernel thread: no executable. One this user may not look into (another user's,
    // or one that may not be dumped) is told by its kept name, which anyone may read.
    if (errno != EACCES || !may_be_the_game(read_start(proc, process, "comm", buffer)))
      return false;
  } else {
    program = last_component({buffer, static_cast<std::size_t>(length)});
    // An executable replaced or removed while it runs, as an update does.
    constexpr std::string_view deleted = " (deleted)";
    if (program.ends_with(deleted)) program.remove_suffix(deleted.size());
    if (!is_game_executable(program) && program.substr(0, 4) != "wine") return false;
  }
  // A process's folder belongs to the user it runs as.
  struct stat status;
  if (fstatat(proc, below(path, process, "."), &status, 0) != 0 || status.st_uid != user)
    return false;
  if (is_game_executable(program)) return true;
  std::string_view command = read_start(proc, process, "cmdline", buffer);
  return is_game_executable(last_component(command.substr(0, command.find('\0'))));
}

// Sets `processes` to the ids of the processes in the open listing `proc` of /proc, but this one;
// on a failure midway, to those listed before it.
std::error_code list_processes(DIR* proc, std::vector<std::uint64_t>& processes) {
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(proc);
    if (!entry)
      return errno != 0 ? std::error_code(errno, std::generic_category()) : std::error_code();
    std::uint64_t process = process_of(entry->d_name);
    if (process != 0 && process != static_cast<std::uint64_t>(getpid()))
      processes.push_back(process);
  }
}

}  // namespace

std::error_code find_game_process(std::uint64_t& id) {
  id = 0;
  DIR* proc = opendir("/proc");
  if (!proc) {
    // No /proc (a bare container, an empty root): nothing can be seen, and nothing is refused.
    if (errno == ENOENT) return {};
    return {errno, std::generic_category()};
  }
  std::vector<std::uint64_t> processes;
  std::error_code error = list_processes(proc, processes);
  // One thread: each process costs a few microseconds, nearly all of it the kernel's lookup of
  // its /proc folder; 2,000 processes take about 11 ms, a machine's usual 160 under 0.5 ms
  // (bench/README.md). The first in the listing that runs the game is the one found.
  const uid_t self = geteuid();
  for (std::uint64_t process : processes)
    if (runs_the_game(dirfd(proc), process, self)) {
      id = process;
      break;
    }
  closedir(proc);
  return error;
}
