// The saves folders that a run works on: the one that the environment names or, on Linux, each
// place where the game keeps this user's saves: the native game's, the Flatpak Steam's, and the
// Proton prefix of each library that a Steam of this user lists.
#pragma once

#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

// A Steam's list of its libraries that could not be read, or is no such list, and why.
struct unread_library_list {
  std::filesystem::path list;
  std::error_code why;
};

// The folders to work on, in order.
struct saves_folders {
  std::vector<std::filesystem::path> folders;
  // The folders are the places where the game may keep saves: only those that are there are
  // worked on, and none there is a failure that names them all. Otherwise the one folder is the
  // environment's, and is worked on as it is.
  bool places = false;
  // The lists of libraries that no library was taken from but their Steam's own.
  std::vector<unread_library_list> unread;
  // The saves folder of each library that a list names with the game in its apps, and that
  // library's folder: one that is not there (an SD card taken out) is said, not passed over.
  std::map<std::filesystem::path, std::filesystem::path> library_with_game;
};

// Sets `found` to where the saves are. When the environment can't tell, the error's message says
// which variables are missing or unfit (saves_directory).
std::error_code find_saves_folders(saves_folders& found);
