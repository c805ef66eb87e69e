// Running the program, and telling the test's rights, on Linux and macOS.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "test_support.h"

extern char** environ;

fs::path program_path() { return PROGRAM_PATH; }

fs::path undo_program_path() { return UNDO_PROGRAM_PATH; }

started_run start_program(const environment_changes& test_changes, const fs::path& scratch,
                          const std::vector<std::string>& arguments, const fs::path& program_file,
                          const program_streams& streams) {
  // The program speaks English unless the test chooses its language; an environment of the
  // changes alone has no locale unless they set one (the C locale: English).
  environment_changes changes;
  if (streams.only_changes)
    changes = {{"PATH", "/usr/bin:/bin"}};
  else
    changes = {{"LANGUAGE", std::nullopt},
               {"LC_ALL", std::nullopt},
               {"LC_MESSAGES", std::nullopt},
               {"LANG", "C.UTF-8"}};
  for (const auto& change : test_changes) {
    std::erase_if(changes, [&](const auto& known) { return known.first == change.first; });
    changes.push_back(change);
  }
  std::vector<std::string> environment;
  for (char** entry = environ; *entry && !streams.only_changes; ++entry) {
    std::string_view text = *entry;
    bool changed = false;
    for (const auto& [name, value] : changes)
      changed = changed || text.substr(0, name.size() + 1) == name + "=";
    if (!changed) environment.emplace_back(text);
  }
  for (const auto& [name, value] : changes)
    if (value) environment.push_back(name + "=" + *value);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  fs::path out = scratch / "stdout.txt", err = scratch / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (streams.out >= 0)
    posix_spawn_file_actions_adddup2(&actions, streams.out, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (streams.err >= 0)
    posix_spawn_file_actions_adddup2(&actions, streams.err, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (int fd : streams.closed) posix_spawn_file_actions_addclose(&actions, fd);
  std::string program = program_file.string();
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid;
  int spawn_error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawn_error != 0) {
    ADD_FAILURE() << "can't start " << program << ": " << std::strerror(spawn_error);
    return {-1, scratch};
  }
  return {pid, scratch, streams.out < 0, streams.err < 0};
}

started_run start_program(const environment_changes& changes, const fs::path& scratch,
                          const std::vector<std::string>& arguments, const fs::path& program) {
  return start_program(changes, scratch, arguments, program, program_streams{});
}

stand_in start_stand_in(const fs::path& folder, const std::string& name,
                        const std::string& command_name) {
  fs::path copy = folder / name;
  fs::create_directories(folder);
  fs::copy_file(GAME_STAND_IN_PATH, copy, fs::copy_options::overwrite_existing);
  std::string path = copy.string(), first = command_name.empty() ? path : command_name;
  char* argv[] = {first.data(), nullptr};
  pid_t pid;
  int spawn_error = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
  if (spawn_error != 0) {
    ADD_FAILURE() << "can't start " << path << ": " << std::strerror(spawn_error);
    return {0, 0};
  }
  return {static_cast<std::uint64_t>(pid), static_cast<std::uintptr_t>(pid)};
}

void stop(const stand_in& running) {
  if (running.id == 0) return;
  pid_t pid = static_cast<pid_t>(running.handle);
  kill(pid, SIGKILL);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

program_run wait_for(const started_run& started) {
  program_run result;
  if (started.pid < 0) return result;
  int status = 0;
  while (waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (started.out_in_file) result.out = read_bytes(started.scratch / "stdout.txt");
  if (started.err_in_file) result.err = read_bytes(started.scratch / "stderr.txt");
  return result;
}

program_run run_program(const environment_changes& changes, const fs::path& scratch,
                        const std::vector<std::string>& arguments, const fs::path& program) {
  return wait_for(start_program(changes, scratch, arguments, program));
}

bool permissions_apply() {
  if (geteuid() != 0) return true;
  if (std::getenv("STRIP_USER_IDS_STRICT"))
    ADD_FAILURE()
        << "permission cases must run as an unprivileged user where STRIP_USER_IDS_STRICT is set";
  return false;
}

bool user_namespaces_allowed() {
  if (std::system("unshare -Urm true >/dev/null 2>&1") == 0) return true;
  if (std::getenv("STRIP_USER_IDS_STRICT"))
    ADD_FAILURE() << "unshare -Urm is not allowed here, and STRIP_USER_IDS_STRICT is set";
  return false;
}
