// Whether the game, or the mod loader that runs it, is running as this user: a save written while
// it runs is written again from what the game holds, user IDs and all, at the end of the day.
// game_process.cc holds the names; game_process-linux.cc, game_process-macos.cc and
// game_process-win32.cc look through the processes each system's way.
#pragma once

#include <cstdint>
#include <string_view>
#include <system_error>

// The names of the game's executables and of its mod loader's: on Windows and under Wine or
// Proton "Stardew Valley.exe", "StardewValley.exe" and "StardewModdingAPI.exe"; on Linux and
// macOS "Stardew Valley", "StardewValley" and "StardewModdingAPI".
extern const std::string_view game_executable_names[6];

// Whether `name`, the last component of an executable's path, is one of game_executable_names.
// A name ending in ".exe" is compared without regard to ASCII letter case, as Windows' file
// systems fold it; the others as they are spelled.
bool is_game_executable(std::string_view name);

// The last component of `path`, after its last '/' or '\\': a Windows path under Wine as well as
// a POSIX one.
std::string_view last_component(std::string_view path);

// Sets `id` to the id of a running process of the game or of its mod loader that belongs to the
// user this process runs as, and to 0 when there is none. A process of another user doesn't count,
// nor one that ends while it is looked at. On Linux a process is the game when its executable
// (/proc/PID/exe) has the game's name, or when its command line starts with it (a Windows game run
// by Wine or Proton, whose executable is Wine's); where /proc is not mounted, nothing can be seen
// and none is found.
std::error_code find_game_process(std::uint64_t& id);
